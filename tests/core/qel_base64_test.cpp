#include "core/qel_base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {
std::string encode(const std::string& bytes)
{
    return base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

struct known_pair {
    std::string bytes;
    std::string text;
};
}

TEST(Base64, EncodesAndDecodesTheRfcVectors)
{
    // RFC 4648, section 10, plus bytes a text codec would mangle.
    const known_pair table[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\0\0", 3), "AAAA"},
        {std::string("\xff\xfe\x00\x80", 4), "//4AgA=="},
        {std::string("\xfb\xff", 2), "+/8="},
    };
    for (const auto& row : table) {
        EXPECT_EQ(encode(row.bytes), row.text);
        auto decoded = base64Decode(row.text);
        ASSERT_TRUE(decoded.has_value()) << row.text;
        EXPECT_EQ(*decoded, row.bytes) << row.text;
    }
}

TEST(Base64, LongInputIsOneLineAndRoundTrips)
{
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += static_cast<char>((i * 37) & 0xff);
    std::string text = encode(bytes.substr(0, 54));
    EXPECT_EQ(text.size(), 72u);
    text = encode(bytes);
    EXPECT_EQ(text.find_first_of("\r\n "), std::string::npos);
    EXPECT_EQ(base64Decode(text), bytes);
}

TEST(Base64, UnpaddedFinalGroupsAreAccepted)
{
    EXPECT_EQ(base64Decode("Zg"), std::string("f"));
    EXPECT_EQ(base64Decode("Zm8"), std::string("fo"));
    EXPECT_EQ(base64Decode("Zm9vYg"), std::string("foob"));
}

TEST(Base64, InvalidInputIsReportedAsFailure)
{
    const char* const invalid[] = {
        "Z",            // a lone final character holds no whole byte
        "Zm9vY",        // the same after whole groups
        "Zm9v\nYmFy",   // white space is not stripped here
        "Zm9v YmFy",
        "Zm*v",         // outside the alphabet
        "Zm9v\xc3\xa4=",
        "=Zm9",         // padding where data belongs
        "Z===",
        "Zg==Zm8=",     // data after the padding
        "Zm8=Zg==",
        "Zg=A",         // half a pad
    };
    for (const char* text : invalid)
        EXPECT_FALSE(base64Decode(text).has_value()) << text;
}
