// The settings password file as anyone with the working folder may leave
// it: any bytes give a first line that is the input up to its first line
// end, and a kind; only a line of exactly the record's shape reaches the
// hashing library, and then with our own costs.
#include "dialogs/qel_password_file.h"
#include "fuzz_scratch.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!qel_password_file::library_ready())
        fail("no hashing library");
    const std::string path = qel_fuzz::write_input("password.txt", data, size);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> line = qel_password_file::first_line(path);
    const size_t end = bytes.find_first_of("\r\n");
    const std::string expected = bytes.substr(0, end);
    if (expected.size() > 64 * 1024) {
        if (line)
            fail("an overlong first line was read");
        return 0;
    }
    if (!line || *line != expected)
        fail("the first line is not the input up to its first line end");
    using kind = qel_password_file::line_kind;
    const kind k = qel_password_file::kind_of(*line);
    if ((k == kind::empty) != line->empty())
        fail("an empty line is not told apart");
    const bool prefixed = line->rfind(qel_password_file::record_prefix, 0) == 0;
    if (prefixed != (k == kind::record || k == kind::bad_record))
        fail("the record prefix is not told apart");
    if (k == kind::record) {
        if (line->find("m=65536,t=2,p=1$") == std::string::npos)
            fail("a record with other costs passed");
        // A record that verifies "fuzz" would be a forged hash.
        if (qel_password_file::record_accepts(*line, "fuzz") && bytes.find("fuzz") == std::string::npos)
            fail("a record made by no one accepts a password");
    } else if (qel_password_file::record_accepts(*line, "fuzz")) {
        fail("a line that is no record accepts a password");
    }
    return 0;
}
