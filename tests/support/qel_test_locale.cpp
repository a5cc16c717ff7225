/*
 * Builds the locale on the first call and returns the same folder, or the same empty string after
 * a failure, for the rest of the process. The folder is named by user id and left in place, so
 * later runs find it built.
 */
#include "support/qel_test_locale.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <unistd.h>

std::string qel_comma_locale_dir()
{
    static std::once_flag once;
    static std::string dir;
    std::call_once(once, [] {
        std::string folder = (std::filesystem::temp_directory_path() /
                              ("qel-test-locales-" + std::to_string(getuid()))).string();
        std::filesystem::path target = std::filesystem::path(folder) / qel_comma_locale_name();
        std::error_code ec;
        if (!std::filesystem::exists(target / "LC_NUMERIC", ec)) {
            std::filesystem::create_directories(folder, ec);
            std::string cmd = "localedef -i de_DE -f UTF-8 '" + target.string() + "' >/dev/null 2>&1";
            // localedef can exit non-zero for mere warnings, so the file's presence decides.
            if (std::system(cmd.c_str()) != 0 && !std::filesystem::exists(target / "LC_NUMERIC", ec))
                return;
        }
        dir = folder;
    });
    return dir;
}
