// The OSC controller's reply sender and its switch for remote file loads.
#include "control/qel_osc.h"

#include "core/qel_configstore.h"
#include "support/qel_test_fs.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
class OscReplies : public ::testing::Test {
protected:
    qel_temp_dir dir;
    qel_chdir_scope cwd{dir.path()};
    qel_configref config;
};
}

TEST_F(OscReplies, RepliesPassOnlyWhileSendingRepliesIsOn)
{
    qel_osc osc;
    std::vector<std::string> sent;
    EXPECT_FALSE(osc.send_reply("no sink yet"));
    osc.set_reply_sink([&](const std::string& packet) { sent.push_back(packet); });

    EXPECT_FALSE(osc.send_reply("while off"));
    EXPECT_TRUE(sent.empty());
    const std::string packet("/qel/reply\0\0,s\0\0x\0\0\0", 20);
    config->set_bool("/osc/", "sendingreply", true);
    EXPECT_TRUE(osc.send_reply(packet));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], packet) << "bytes after a NUL were lost";
    config->set_bool("/osc/", "sendingreply", false);
    EXPECT_FALSE(osc.send_reply(packet));
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(OscReplies, RemoteFileLoadsAreOffUntilSwitchedOn)
{
    qel_osc osc;
    EXPECT_FALSE(osc.remote_file_loads_allowed());
    osc.allow_remote_file_loads(true);
    EXPECT_TRUE(osc.remote_file_loads_allowed());
}
