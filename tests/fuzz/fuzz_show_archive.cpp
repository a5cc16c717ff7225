// Packed show archives as a user or another machine hands them over: any
// bytes are either refused or give, for each member name, at most one file
// of at most the cap in the private folder, nothing else and nothing
// outside it, and the folder goes afterwards.
#include "fuzz_scratch.h"

#include "show/qel_show_archive.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace {
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "show archive: %s\n", what);
        std::abort();
    }
}

// Small, so that a large entry is cheap to reach.
constexpr std::uint64_t cap = 1 << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        qel_fuzz::quiet_settings();
        return true;
    }();
    (void)started;
    static const std::vector<std::string> names = {
        "qel_saved.qes",          "qel_saved.qelpreload",  "qel_saved.qelplaylist",     "qel_saved.qelkeystone2",
        "qel_saved.dmxmappings", "qel_saved.midimappings", "qel_saved.keyboardmappings"};
    const std::string path = qel_fuzz::write_input("input.qel", data, size);
    std::string folder_path;
    {
        qel_private_folder folder;
        check(folder.ok(), "no private folder");
        folder_path = folder.path();
        std::vector<bool> present;
        std::string error;
        const bool ok = qel_extract_show_entries(path, names, folder, present, error, cap);
        check(present.size() == names.size(), "a presence for each name");
        check(ok || !error.empty(), "a refusal without a reason");
        std::set<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(folder.path())) {
            const std::string name = e.path().filename().string();
            check(e.is_regular_file() && !e.is_symlink(), "something other than a plain file");
            check(std::filesystem::file_size(e.path()) <= cap, "a file beyond the cap");
            found.insert(name);
        }
        if (ok) {
            for (size_t i = 0; i < names.size(); ++i)
                check(present[i] == (found.count(names[i]) == 1), "a present entry without its file");
            check(found.size() == static_cast<size_t>(std::count(present.begin(), present.end(), true)),
                  "a file that is no member");
        }
        for (const std::string& name : found)
            check(std::find(names.begin(), names.end(), name) != names.end(), "a file under a foreign name");
    }
    check(!std::filesystem::exists(folder_path), "the private folder stays");
    for (const auto& e : std::filesystem::directory_iterator(qel_fuzz::scratch_folder()))
        check(e.path().filename().string().rfind("qel_saved", 0) != 0, "a member file beside the input");
    return 0;
}
