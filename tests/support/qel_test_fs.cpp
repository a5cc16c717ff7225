/*
 * Gives tests temporary folders, a scoped working folder and whole-file reads and writes. Failures
 * while setting up throw, while the destructors take an error_code and ignore it, so cleanup does
 * not hide a test's own result. A working-folder scope inside a temporary folder must end before
 * that folder does.
 */
#include "support/qel_test_fs.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

qel_temp_dir::qel_temp_dir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qeltest-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    // mkdtemp writes the final name over the X's, so it needs a writable, terminated copy.
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

qel_temp_dir::~qel_temp_dir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

qel_chdir_scope::qel_chdir_scope(const std::filesystem::path& dir)
    : old_(std::filesystem::current_path())
{
    std::filesystem::current_path(dir);
}

qel_chdir_scope::~qel_chdir_scope()
{
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
}

std::string qel_read_text_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened reads as an empty string.
    text << in.rdbuf();
    return text.str();
}

void qel_write_text_file(const std::filesystem::path& path, const std::string& text)
{
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}
