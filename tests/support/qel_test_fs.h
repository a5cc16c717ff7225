// Temporary folders for tests.
#pragma once
#include <filesystem>
#include <string>

// A fresh folder below the system's temporary folder, removed with its
// contents when the object goes.
class qel_temp_dir {
public:
    qel_temp_dir();
    ~qel_temp_dir();
    qel_temp_dir(const qel_temp_dir&) = delete;
    qel_temp_dir& operator=(const qel_temp_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
};

// Makes a folder the working folder for the object's lifetime.
class qel_chdir_scope {
public:
    explicit qel_chdir_scope(const std::filesystem::path& dir);
    ~qel_chdir_scope();
    qel_chdir_scope(const qel_chdir_scope&) = delete;
    qel_chdir_scope& operator=(const qel_chdir_scope&) = delete;

private:
    std::filesystem::path old_;
};

std::string qel_read_text_file(const std::filesystem::path& path);
void qel_write_text_file(const std::filesystem::path& path, const std::string& text);
