// Who is asked which codec plays a movie: the installed chooser only for a
// person's open on the main thread; everything else gets the unattended
// answer without a question.
#include "media/qel_codec_chooser.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {
class CodecChooser : public ::testing::Test {
protected:
    void SetUp() override
    {
        old_ = qel_set_codec_chooser([this](const std::string& path) {
            asked.push_back(path);
            return qel_codec_choice{true, true};
        });
    }
    void TearDown() override { qel_set_codec_chooser(old_); }

    std::vector<std::string> asked;

private:
    qel_codec_chooser old_;
};

bool unattended(const qel_codec_choice& c)
{
    return !c.internal && !c.remember;
}
}

TEST_F(CodecChooser, OnlyAPersonsOpenOnTheMainThreadAsks)
{
    const qel_codec_choice by_person = qel_choose_codec("/films/a.mp4", true);
    EXPECT_TRUE(by_person.internal);
    EXPECT_TRUE(by_person.remember);
    EXPECT_EQ(asked, std::vector<std::string>{"/films/a.mp4"});

    // A remote command's open.
    EXPECT_TRUE(unattended(qel_choose_codec("/films/b.mp4", false)));
    // A worker thread's, even for a person.
    qel_codec_choice from_worker{true, true};
    std::thread([&] { from_worker = qel_choose_codec("/films/c.mp4", true); }).join();
    EXPECT_TRUE(unattended(from_worker));
    EXPECT_EQ(asked.size(), 1u);

    // No chooser installed (a program without the dialog).
    const qel_codec_chooser mine = qel_set_codec_chooser(nullptr);
    EXPECT_TRUE(unattended(qel_choose_codec("/films/d.mp4", true)));
    qel_set_codec_chooser(mine);
    EXPECT_EQ(asked.size(), 1u);
}
