// Each file of a show saved and loaded as the menus do it, with the file
// dialog answered by the test: Save writes the file last saved as or loaded
// without asking, a load that failed leaves no file to write unasked, a name
// typed without its extension gets it, and a show opened at start keeps its
// name in the title once the start patch has played.
#include "show/qel_preload_fixture.h"

#include "keystone/qel_keystone2.h"
#include "mixer/qel_patch.h"
#include "show/qel_playlist.h"
#include "show/qel_set.h"
#include "show/qel_show_hooks.h"
#include "support/qel_test_fs.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
class ShowFiles : public preload_test {
protected:
    void SetUp() override
    {
        preload_test::SetUp();
        if (IsSkipped())
            return;
        set = std::make_unique<qel_set>(0);
        g_set = set.get();
        old_chooser_ = qel_filesaveable::set_file_chooser(
            [this](const qel_filesaveable::file_request& r) -> std::optional<std::string> {
                asked.push_back(r);
                std::string answer;
                if (!answers.empty()) {
                    answer = answers.front();
                    answers.pop_front();
                }
                if (answer.empty())
                    return std::nullopt;
                return answer;
            });
        chooser_replaced_ = true;
    }
    void TearDown() override
    {
        if (chooser_replaced_)
            qel_filesaveable::set_file_chooser(std::move(old_chooser_));
        g_set = nullptr;
        set.reset();
        preload_test::TearDown();
    }
    std::string path(const std::string& name) const { return (dir.path() / name).string(); }

    std::unique_ptr<qel_set> set;
    // The dialogs asked for, and the paths the user picks (empty: Cancel).
    std::vector<qel_filesaveable::file_request> asked;
    std::deque<std::string> answers;

private:
    qel_filesaveable::file_chooser old_chooser_;
    bool chooser_replaced_ = false;
};
}  // namespace

TEST_F(ShowFiles, SaveWritesTheFileLastSavedAsOrLoadedAndAFailedLoadAsks)
{
    struct kind {
        const char* name;  // typed into the save dialog, without extension
        std::function<qel_filesaveable&()> object;
    };
    const kind kinds[] = {
        {"myshow", [&]() -> qel_filesaveable& { return *editor; }},
        {"set1", [&]() -> qel_filesaveable& { return *set; }},
        {"preload1", [&]() -> qel_filesaveable& { return bank(); }},
        {"playlist1", [&]() -> qel_filesaveable& { return *editor->playlist(); }},
        {"show1", [&]() -> qel_filesaveable& { return editor->keystone(); }},
    };
    for (const kind& k : kinds) {
        qel_filesaveable& object = k.object();
        const std::string ext = object.extension();
        SCOPED_TRACE(ext);

        // A file that does not load: the next Save asks, and neither that
        // file nor a file beside it is written unasked.
        const std::string damaged = path("damaged" + ext);
        qel_write_text_file(damaged, "x");
        EXPECT_FALSE(object.load_path(damaged));
        asked.clear();
        answers = {""};
        EXPECT_FALSE(object.save(true));
        EXPECT_EQ(asked.size(), 1u);
        EXPECT_EQ(qel_read_text_file(damaged), "x");

        // Save as, with the name typed without its extension, then Save.
        const std::string named = path(k.name + ext);
        answers = {path(k.name)};
        ASSERT_TRUE(object.save_as());
        EXPECT_TRUE(fs::exists(named));
        EXPECT_FALSE(fs::exists(path(k.name)));
        qel_write_text_file(named, "stale");
        asked.clear();
        EXPECT_TRUE(object.save(true));
        EXPECT_TRUE(asked.empty()) << "Save asked again, offering " << asked.front().name;
        EXPECT_NE(qel_read_text_file(named), "stale");

        // Load, then Save.
        answers = {named};
        ASSERT_TRUE(object.load());
        qel_write_text_file(named, "stale");
        asked.clear();
        EXPECT_TRUE(object.save(true));
        EXPECT_TRUE(asked.empty());
        EXPECT_NE(qel_read_text_file(named), "stale");

        EXPECT_FALSE(fs::exists(path(ext))) << "a hidden file named by the extension alone";
    }
}

// Start-up reads the shipped show, chooses its start patch, opens the start show
// file, and plays the start patch at the first frame. The title then names
// the show file that was opened (so Save writes it), or no file when none
// was.
TEST_F(ShowFiles, TheStartPatchLeavesTheTitleToAShowOpenedAtStart)
{
    set->add_patch(std::make_unique<qel_patch>());
    set->add_patch(std::make_unique<qel_patch>());
    const std::string show = path("start.qel");
    ASSERT_TRUE(editor->save_file(show));

    std::string title = "before";
    auto& hook = qel_show_room_hooks().set_current_file;
    const auto old_hook = hook;
    hook = [&title](const std::string& file) { title = file; };
    for (bool open_show : {false, true}) {
        SCOPED_TRACE(open_show ? "with a start show" : "without");
        set->play_start_patch(qel_set::start_from::shipped_show);
        if (open_show) {
            ASSERT_TRUE(editor->load_path(show));
            EXPECT_EQ(title, show);
        }
        set->draw();
        EXPECT_EQ(title, open_show ? show : "");
    }

    qel_write_text_file(show, "stale");
    asked.clear();
    EXPECT_TRUE(editor->save(true));
    EXPECT_TRUE(asked.empty());
    EXPECT_NE(qel_read_text_file(show), "stale");
    hook = old_hook;
}
