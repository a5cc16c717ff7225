// Base64 (RFC 4648, "=" padding, one line) for binary data kept inside XML
// attributes: the keystone mask and patch preview pictures. Any thread.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

std::string base64Encode(const unsigned char* bytes, size_t length);

// The bytes the text stands for, or nullopt when it is not Base64: a
// character outside the alphabet (white space included: callers that may
// meet it strip it first), a final group of one character, padding anywhere
// but at the end. Groups without their padding are accepted.
std::optional<std::string> base64Decode(const std::string& text);
