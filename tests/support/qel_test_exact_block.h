// Bytes in a heap block of exactly their size, as a datagram or a socket's
// read arrives, so that a read one byte past their end is seen by the
// address sanitizer (a std::string's data is followed by its own
// terminator, which hides such a read).
#pragma once
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

class exact_block {
public:
    // None for no bytes, but still a block of its own.
    explicit exact_block(const std::string& bytes) : size_(bytes.size()), data_(new char[bytes.size()])
    {
        std::memcpy(data_.get(), bytes.data(), size_);
    }
    const char* data() const { return data_.get(); }
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(data_.get()); }
    size_t size() const { return size_; }

private:
    size_t size_;
    std::unique_ptr<char[]> data_;
};
