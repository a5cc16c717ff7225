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

// One private folder for the whole run, removed at exit. The store works
// in the current folder, so each input runs inside it and goes back out
// after: the fuzzer's own paths may be relative.
struct scratch_scope {
    scratch_scope()
    {
        if (scratch_folder.empty()) {
            // TMPDIR=/dev/shm spares the disk the store's syncs.
            std::string pattern = (fs::temp_directory_path() / "qel_fuzz_config_XXXXXX").string();
            if (!mkdtemp(pattern.data()))
                std::abort();
            scratch_folder = pattern;
            std::atexit(remove_scratch_folder);
        }
        old = fs::current_path();
        fs::current_path(scratch_folder);
    }
    ~scratch_scope() { fs::current_path(old); }
    fs::path old;
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    scratch_scope inside;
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
