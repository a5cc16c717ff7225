// The program without its skin folder: the interface atlas's fault is
// reported (the controller maps, whose pictures are missing too, report
// after it) and the program runs on.
#include "support/qel_test_program.h"

#include <gtest/gtest.h>

using ms = std::chrono::milliseconds;

TEST(Skin, MissingAtlasIsReportedAndTheProgramKeepsRunning)
{
    qel_test_program p;
    ASSERT_TRUE(p.use_program_copy());  // a copy with no "skin" folder beside it
    p.write_config(qel_test_program::quiet_settings());
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable("Qelvaroth Output Window", ms(60000))) << p.output();
    EXPECT_TRUE(p.running());
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
    EXPECT_NE(p.output().find("cannot load skin texture"), std::string::npos) << p.output();
    EXPECT_EQ(qel_config_value(p.read("config/config.xml"), "/stability/", "lasterror"),
              "cannot init eventmap w/o bitmap");
}
