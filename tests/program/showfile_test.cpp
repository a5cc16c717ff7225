// The start showfile: its members go to their owners at start-up, and a
// member that is missing is reported without a dialog that nobody would
// answer.
#include "support/qel_test_fs.h"
#include "support/qel_test_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using ms = std::chrono::milliseconds;

TEST(StartShowfile, LoadsItsMembersThroughTheirOwnersAndReportsMissingOnes)
{
    qel_test_program p;
    auto settings = qel_test_program::quiet_settings();
    settings.push_back({"/windows/misc/", "defaultshowfile", "Tour-QES"});
    p.write_config(settings);
    qel_write_text_file(p.dir() / "show.qes", "<QelvarothSet_V2_0/>");
    qel_write_text_file(p.dir() / "Tour-QES",
                        "<qel_showfile qel_showfile=\"1918\"><showfilemembers setfile=\"show.qes\" preloadfile=\"\" "
                        "playlistfile=\"\" keystonefile=\"\" midifile=\"\" dmxfile=\"\" "
                        "keyboardfile=\"gone.keyboardmappings\"/></qel_showfile>");
    ASSERT_TRUE(p.start());
    // A name ending in "QES" without the dot is still read as a showfile:
    // its set member loads, and the title shows the set's file.
    EXPECT_TRUE(p.wait_for(
        [&] {
            for (const std::string& title : p.window_titles())
                if (title.find("show.qes") != std::string::npos)
                    return true;
            return false;
        },
        ms(60000)))
        << p.output();
    EXPECT_TRUE(p.wait_for_output("Showfile member not found (Keyboard Map): gone.keyboardmappings", ms(60000)))
        << p.output();
    EXPECT_TRUE(p.wait_for_window("Qelvaroth Output Window", ms(60000)));
    EXPECT_EQ(p.stop(), 0);
}
