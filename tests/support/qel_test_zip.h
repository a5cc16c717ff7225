// Writes zip archives for tests (effect packs).
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// (name inside the archive, bytes) in order.
using qel_zip_entries = std::vector<std::pair<std::string, std::string>>;

// Writes the archive; false when the file cannot be written.
bool qel_write_zip(const std::filesystem::path& file, const qel_zip_entries& entries);
