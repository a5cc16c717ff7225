// Runs the file probe program (tests/probe) as a user without special
// rights: as "nobody" through setpriv when the tests run as root, who may
// read and write any file whatever its permission bits say, and as the
// current user otherwise.
#pragma once
#include <string>
#include <vector>

#include <sys/types.h>

struct qel_probe_result {
    int exit_code = -1;
    std::string output;
};

qel_probe_result qel_run_file_probe(const std::vector<std::string>& args);

// The user the probe runs as; files it must be able to reach need to allow
// this user (see qel_share_with_probe).
uid_t qel_probe_uid();

// Lets the probe's user enter `folder` and write in it.
void qel_share_with_probe(const std::string& folder);
