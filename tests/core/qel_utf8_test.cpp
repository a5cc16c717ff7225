// Interface text counted and cut by characters: the UTF-8 helpers, the
// fitting estimate and the text buttons' shortening and marquee.
#include "widgets/qel_gltext.h"
#include "widgets/qel_textbutton.h"
#include "core/qel_utf8.h"

#include <gtest/gtest.h>

TEST(Utf8, CountsCutsAndConvertsByCharacter)
{
    struct row {
        const char* text;
        size_t length;
        const char* latin1;
    } rows[] = {
        {"", 0, ""},
        {"plain", 5, "plain"},
        {"Caf\xC3\xA9", 4, "Caf\xE9"},
        {"\xC3\xBF", 1, "?"},                     // ÿ: the font has no glyph 255
        {"\xE2\x82\xAC 5", 3, "? 5"},              // euro sign, three bytes
        {"\xF0\x9F\x8E\xAC!", 2, "?!"},            // four bytes
        {"Caf\xE9", 4, "Caf\xE9"},                 // a Latin-1 byte stays itself
        {"\xC3", 1, "\xC3"},                       // a sequence cut by the end
        {"\xC0\xAF", 2, "\xC0\xAF"},               // an overlong "/" is two bytes
        {"\xED\xA0\x80", 3, "\xED\xA0\x80"},       // a surrogate is not a character
    };
    for (const row& r : rows) {
        EXPECT_EQ(qel_utf8_length(r.text), r.length) << r.text;
        EXPECT_EQ(qel_utf8_to_latin1(r.text), r.latin1) << r.text;
    }

    const std::string mixed = "a\xC3\xA9\xE2\x82\xAC" "b";  // a é € b
    EXPECT_EQ(qel_utf8_substr(mixed, 1, 2), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(qel_utf8_substr(mixed, 2), "\xE2\x82\xAC" "b");
    EXPECT_EQ(qel_utf8_substr(mixed, 0, 1), "a");
    EXPECT_EQ(qel_utf8_substr(mixed, 9, 1), "");
}

TEST(Utf8, FittingCountsCharactersNotBytes)
{
    struct fit_row {
        const char* text;
        int width, count;
    } fits[] = {
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 1, 2},  // "éééé": 0.5 each, the third exceeds
        {"\xC3\x89t\xC3\xA9", 10, 3},                 // "Été" fits whole: three, not five
    };
    for (const fit_row& r : fits)
        EXPECT_EQ(qel_gltext::fit_count(r.text, r.width), r.count) << r.text;
    EXPECT_EQ(qel_gltext::text_width_px("Caf\xC3\xA9"), 24);

    // Ten characters in twelve bytes fit a box for ten.
    const std::string ten = "Caf\xC3\xA9-Cr\xC3\xA8me";  // "Café-Crème"
    EXPECT_EQ(qel_textbutton::fitted_text(ten, 10, false, 0), ten);
    // Head and tail are whole characters.
    EXPECT_EQ(qel_textbutton::fitted_text("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 6, false, 0),
              "\xC3\xA9\xC3\xA9..\xC3\xA9\xC3\xA9");
    EXPECT_EQ(qel_textbutton::fitted_text("/m\xC3\xA9" "dia/Caf\xC3\xA9.mov", 8, false, 0), "Caf\xC3\xA9.mov");
    // The marquee steps one character at a time: " Café-Crème " seen 5 wide.
    EXPECT_EQ(qel_textbutton::fitted_text(ten, 5, true, 0), " Caf\xC3\xA9");
    EXPECT_EQ(qel_textbutton::fitted_text(ten, 5, true, 100), "Caf\xC3\xA9-");
    EXPECT_EQ(qel_textbutton::fitted_text(ten, 5, true, 400), "\xC3\xA9-Cr\xC3\xA8");
    EXPECT_EQ(qel_textbutton::fitted_text(ten, 5, true, 600), "Cr\xC3\xA8me");
    EXPECT_EQ(qel_textbutton::fitted_text(ten, 5, true, 700), " Caf\xC3\xA9") << "r = 10 + 2 - 5 = 7 steps";
}
