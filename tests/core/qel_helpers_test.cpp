// The GL-free shared helpers: numbers, pixel bytes, times, colours in XML and
// the media frame-rate check.
#include "core/qel_gl.h"
#include "core/qel_helpers.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <limits>

TEST(Helpers, ParsesHoursMinutesSeconds)
{
    struct row { const char* text; int64_t ms; };
    // Fields count from the left, so "90" is hours and "5:30" is hours and minutes: 18000000 +
    // 1800000 ms. An empty or non-numeric field counts as 0, letters after the digits are ignored,
    // and so is a fourth field.
    for (row r : {row{"1:2:3", 3723000}, row{"::7", 7000}, row{"90", 90LL * 3600 * 1000}, row{"", 0},
                  row{"5:30", 5LL * 3600000 + 30 * 60000}, row{"1x:2:3y", 3723000}, row{"a:1", 60000},
                  row{"1:2:3:4", 3723000}})
        EXPECT_EQ(qel_parse_time_ms(r.text), r.ms) << r.text;
}

TEST(Helpers, TimesBeyondSixtyFourBitsSaturate)
{
    const int64_t most = std::numeric_limits<int64_t>::max();
    struct row { const char* text; int64_t ms; };
    // The maximum is 9223372036854775807 ms. Seconds ending in 775 give ...775000, which fits,
    // while 776 gives ...776000, which does not. In the row with 26 digits the hours alone are
    // already too large, and adding the minute and second must not wrap round.
    for (row r : {row{"9999999999999999999", most}, row{"2562047788016", most}, row{"0:153722867280912931", most},
                  row{"0:0:9223372036854776", most}, row{"99999999999999999999999999:1:1", most},
                  // The largest whole hour that still fits is read exactly.
                  row{"2562047788015", 2562047788015LL * 3600000}, row{"0:0:9223372036854775", 9223372036854775000LL}})
        EXPECT_EQ(qel_parse_time_ms(r.text), r.ms) << r.text;
}

TEST(Helpers, PixelBytesAndNumbers)
{
    // The length is given in bytes: nine make two four-byte pixels and one byte over.
    unsigned char px[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    qel_swap_red_blue(px, 9);
    qel_set_alpha_opaque(px, 9);
    const unsigned char expected[9] = {3, 2, 1, 255, 7, 6, 5, 255, 9};  // the partial pixel stays
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(px[i], expected[i]) << i;
    EXPECT_TRUE(qel_isnan(NAN));
    EXPECT_FALSE(qel_isnan(1.0));
    EXPECT_EQ(qel_next_power_of_two_float(3), 4.0f);
    EXPECT_EQ(qel_key_code_to_lower('Q'), 'q');
    // '[' comes directly after 'Z' in ASCII, so it catches a range check that reaches one too far.
    EXPECT_EQ(qel_key_code_to_lower('['), '[');
    EXPECT_EQ(qel_key_code_to_lower('q'), 'q');
}

TEST(Helpers, ColourRoundTripsThroughXmlInTheCLocale)
{
    TiXmlElement parent("Thing");
    // These fractions are exact in binary, so their decimal text is short and the round trip loses
    // nothing.
    qel_color c{0.25f, 0.5f, 0.125f, 1.0f};
    qel_color_save_xml(c, &parent);
    const TiXmlElement* e = parent.FirstChildElement("color");
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->Attribute("g"), "0.5");
    // Filled with 9 so that a component the load skipped would stand out.
    qel_color back{9, 9, 9, 9};
    qel_color_load_xml(back, e);
    EXPECT_FLOAT_EQ(back.r, 0.25f);
    EXPECT_FLOAT_EQ(back.b, 0.125f);
    EXPECT_FLOAT_EQ(back.a, 1.0f);
    TiXmlElement partial("color");
    partial.SetAttribute("r", "1");
    qel_color kept{0, 0.5f, 0, 0};
    qel_color_load_xml(kept, &partial);
    EXPECT_FLOAT_EQ(kept.r, 1.0f);
    EXPECT_FLOAT_EQ(kept.g, 0.5f);  // a missing attribute keeps its value
}

TEST(Helpers, MediaFrameRateWarningOnlyForNonMultiples)
{
    // The engine's 40 ms holds exactly two media frames of 20 ms; 33.3 ms does not divide it
    // evenly. The warning names the file without its folder.
    EXPECT_EQ(qel_media_framerate_warning(20, 40, "/media/clip.avi"), "");
    EXPECT_EQ(qel_media_framerate_warning(40, 40, "clip.avi"), "");
    EXPECT_EQ(qel_media_framerate_warning(33.3, 40, "/media/clip.avi"),
              "Quality Warning: Media Frame Rate of clip.avi ( 33.3 ms per frame ) is not a multiple of the video "
              "engine framerate ( 40 ms per frame )");
    // NaN compares false with everything, so this guards against a check that would let it pass
    // silently.
    EXPECT_NE(qel_media_framerate_warning(NAN, 40, "x.avi"), "");
}

TEST(Helpers, ProgramFolderEndsWithASeparator)
{
    const std::string p = qel_app_path("./skin/default.bmp");
    // The given path is appended as it stands, "./" included, so the slash before it must come
    // from the program folder.
    EXPECT_NE(p.find("/./skin/default.bmp"), std::string::npos);
    EXPECT_EQ(p.front(), '/');
}

TEST(Split, KeepsEmptyParts)
{
    using parts = std::vector<std::string>;
    // There is always one part more than there are separators, so even an empty text gives one
    // empty part.
    EXPECT_EQ(qel_split("a,,b", ','), (parts{"a", "", "b"}));
    EXPECT_EQ(qel_split("", ','), (parts{""}));
    EXPECT_EQ(qel_split("x\n", '\n'), (parts{"x", ""}));
    EXPECT_TRUE(qel_equal_ignoring_case("PreView", "preview"));
    EXPECT_FALSE(qel_equal_ignoring_case("preview ", "preview"));
    // The match may be anywhere in the text, not only at its end.
    EXPECT_TRUE(qel_contains_ignoring_case("Mask.PNG.bak", ".png"));
    EXPECT_TRUE(qel_contains_ignoring_case("show", ""));
    EXPECT_FALSE(qel_contains_ignoring_case("show1", ".qelkeystone2"));
}
