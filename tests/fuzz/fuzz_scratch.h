// What the fuzz targets of file loaders share: one private scratch folder
// for the whole run (removed at exit) that holds the input file, and the
// settings store started from it with error reports silenced.
#pragma once
#include "core/qel_configstore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>
#include <wx/init.h>
#include <wx/log.h>

namespace qel_fuzz {

inline std::string& scratch_path()
{
    static std::string path;
    return path;
}

inline void remove_scratch_folder()
{
    std::error_code ec;
    std::filesystem::remove_all(scratch_path(), ec);
}

// Made on first use; TMPDIR=/dev/shm spares the disk.
inline const std::string& scratch_folder()
{
    std::string& path = scratch_path();
    if (path.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "qel_fuzz_XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        path = pattern;
        std::atexit(remove_scratch_folder);
    }
    return path;
}

// The input as the file scratch_folder()/name, rewritten for each input.
inline std::string write_input(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = scratch_folder() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

// The toolkit's base and the settings store, started once and kept for the
// run (never saved). The store works in the current folder, so it starts
// inside the scratch folder; the fuzzer's own paths stay as they were.
// Error reports are off: a loader reports what it refuses, and thousands
// of inputs a second would bury the fuzzer's output.
inline qel_configstore& quiet_settings()
{
    static qel_configref* config = [] {
        // Kept for the whole run; the static holds it, so the leak check
        // at exit does not count it as lost.
        static wxInitializer* volatile kept = new wxInitializer();
        (void)kept;
        delete wxLog::SetActiveTarget(new wxLogStderr());
        wxLog::EnableLogging(false);
        const std::filesystem::path old = std::filesystem::current_path();
        std::filesystem::current_path(scratch_folder());
        auto* ref = new qel_configref();
        std::filesystem::current_path(old);
        (*ref)->set_int("/stability/", "loglevel", 0);
        return ref;
    }();
    return **config;
}

}  // namespace qel_fuzz
