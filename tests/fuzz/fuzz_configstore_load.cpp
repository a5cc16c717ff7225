// The settings store's start-up load: whatever config.xml holds, the store
// starts, answers reads, and the file it writes back loads without a
// problem at the next start.
#include "core/qel_configstore.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {
std::string scratch_folder;

void remove_scratch_folder()
{
    std::error_code ec;
    fs::remove_all(scratch_folder, ec);
}

// One private working folder for the whole run, removed at exit.
void enter_scratch_folder()
{
    if (!scratch_folder.empty())
        return;
    char name[] = "/tmp/qel_fuzz_config_XXXXXX";
    if (!mkdtemp(name) || chdir(name) != 0)
        std::abort();
    scratch_folder = name;
    std::atexit(remove_scratch_folder);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    enter_scratch_folder();
    std::error_code ec;
    fs::remove_all("config", ec);
    fs::create_directory("config");
    {
        std::ofstream out("config/config.xml", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    {
        qel_configref config;
        config->get_int("/performance/", "framerate", 25);
        config->get_string("/windows/misc/", "defaultshowfile", "");
        config->get_string_array("/recent/", "files");
        config->get_double("/mix/", "fade", 0.5);
    }
    qel_configstore::take_load_problem();
    const std::string save_problem = qel_configstore::take_save_problem();
    if (!save_problem.empty()) {
        std::fprintf(stderr, "save failed: %s\n", save_problem.c_str());
        std::abort();
    }
    {
        qel_configref config;
        config->get_int("/performance/", "framerate", 25);
    }
    const std::string problem = qel_configstore::take_load_problem();
    if (!problem.empty()) {
        std::fprintf(stderr, "the written file does not load: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
