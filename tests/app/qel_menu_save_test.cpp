// The menu bar's save entries over the real show files (packed show, set,
// preload bank, playlist, keystone stage): each one whose file cannot be
// written says so in one box that names the file.
#include "app/qel_menu_frame_fixture.h"
#include "app/qelFrame.h"

#include "core/qel_configstore.h"
#include "core/qel_filesaveable.h"
#include "core/qel_messagebox.h"
#include "show/qel_editor.h"
#include "show/qel_set.h"
#include "show/qel_show_globals.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_gl.h"
#include "support/qel_test_toolkit.h"
#include "widgets/qel_widget_fixture.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {
class MenuSave : public menu_frame_test {};
}

TEST_F(MenuSave, EverySaveEntryWhoseFileCannotBeWrittenSaysSoInOneBox)
{
    struct row {
        const char* entry;
        int id;
    };
    const row rows[] = {
        {"File > Save", qelFrame::id_save},
        {"File > Save as..", qelFrame::id_save_as},
        {"Save Set", qelFrame::id_save_set},
        {"Save Set as..", qelFrame::id_save_set_as},
        {"Save Preload", qelFrame::id_save_preload},
        {"Save Preload as..", qelFrame::id_save_preload_as},
        {"Save Playlist", qelFrame::id_save_playlist},
        {"Save Playlist as..", qelFrame::id_save_playlist_as},
        {"Save Output Correction", qelFrame::id_save_keystone},
        {"Save Output Correction As", qelFrame::id_save_keystone_as},
    };
    // Every chooser is answered with a file in a folder that is not there:
    // the save fails for root too.
    const std::string missing = (dir.path() / "missing" / "saved").string();
    const auto chooser = qel_filesaveable::set_file_chooser([&](const qel_filesaveable::file_request& r) {
        return std::optional<std::string>(missing + r.wildcard.substr(r.wildcard.find_last_of('*') + 1));
    });
    std::vector<std::string> boxes;
    const qel_question_function asker =
        qel_set_question_function([&](const std::string& message, const std::string& caption, long) {
            boxes.push_back(caption + ": " + message);
            return wxID_OK;
        });
    for (const row& r : rows) {
        SCOPED_TRACE(r.entry);
        boxes.clear();
        wxCommandEvent event(wxEVT_MENU, r.id);
        frame->ProcessWindowEvent(event);
        ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
        EXPECT_EQ(boxes[0].rfind("Nothing saved: ", 0), 0u) << boxes[0];
        EXPECT_NE(boxes[0].find(missing), std::string::npos) << boxes[0];
    }
    qel_set_question_function(asker);
    qel_filesaveable::set_file_chooser(chooser);
}

// After a Save As that could not write, the next Save writes the file that
// was saved before (the one the title names), without asking, and never the
// name that failed: for every kind of show file the menus save.
TEST_F(MenuSave, AFailedSaveAsLeavesTheNextSaveWritingTheFileSavedBefore)
{
    struct row {
        const char* kind;
        int save, save_as;
        std::function<qel_filesaveable&()> object;
    };
    const row rows[] = {
        {"show", qelFrame::id_save, qelFrame::id_save_as, [&]() -> qel_filesaveable& { return *editor; }},
        {"set", qelFrame::id_save_set, qelFrame::id_save_set_as, [&]() -> qel_filesaveable& { return *set; }},
        {"preload", qelFrame::id_save_preload, qelFrame::id_save_preload_as,
         [&]() -> qel_filesaveable& { return editor->preloadbank(); }},
        {"playlist", qelFrame::id_save_playlist, qelFrame::id_save_playlist_as,
         [&]() -> qel_filesaveable& { return *editor->playlist(); }},
        {"output correction", qelFrame::id_save_keystone, qelFrame::id_save_keystone_as,
         [&]() -> qel_filesaveable& { return editor->keystone(); }},
    };
    // Each chooser takes the next answer; none left is Cancel.
    std::deque<std::string> answers;
    int asked = 0;
    const auto chooser = qel_filesaveable::set_file_chooser([&](const qel_filesaveable::file_request&) {
        ++asked;
        if (answers.empty())
            return std::optional<std::string>();
        const std::string answer = answers.front();
        answers.pop_front();
        return std::optional<std::string>(answer);
    });
    std::vector<std::string> boxes;
    const qel_question_function asker =
        qel_set_question_function([&](const std::string& message, const std::string& caption, long) {
            boxes.push_back(caption + ": " + message);
            return wxID_OK;
        });
    const auto run = [&](int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        frame->ProcessWindowEvent(event);
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.kind);
        qel_filesaveable& object = r.object();
        const std::string good = (dir.path() / ("good" + object.extension())).string();
        // A name that cannot be written, in a folder that is not there.
        const std::string failed = (dir.path() / "missing" / ("other" + object.extension())).string();

        answers = {good};
        run(r.save_as);
        ASSERT_EQ(object.get_current_file(), good);
        ASSERT_TRUE(std::filesystem::exists(good));

        boxes.clear();
        answers = {failed};
        run(r.save_as);
        ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
        EXPECT_NE(boxes[0].find(failed), std::string::npos) << "the box names the name that failed: " << boxes[0];
        EXPECT_EQ(object.get_current_file(), good);

        qel_write_text_file(good, "before the save");
        boxes.clear();
        asked = 0;
        run(r.save);
        EXPECT_EQ(asked, 0) << "Save asks for no name";
        EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(boxes);
        EXPECT_NE(qel_read_text_file(good), "before the save") << "Save writes the file saved before";
        EXPECT_FALSE(std::filesystem::exists(failed));
    }
    qel_set_question_function(asker);
    qel_filesaveable::set_file_chooser(chooser);
}
