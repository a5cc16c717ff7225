#include "core/qel_configstore.h"
#include "core/qel_filesaveable.h"
#include "core/qel_messagebox.h"
#include "support/qel_test_fs.h"

#include <gtest/gtest.h>
#include <wx/defs.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
// An object with a file of its own whose dialog answers are scripted: each
// answer is the file the user picks, or empty for Cancel.
class scripted_document : public qel_filesaveable {
public:
    scripted_document() : qel_filesaveable("testdoc", "*.qel", "Please Select a Test File") {}

    std::deque<std::string> answers;
    int dialogs = 0;
    std::vector<std::string> saved, loaded;
    bool load_succeeds = true;
    bool save_succeeds = true;
    std::string unavailable;
    std::string content = "in memory";

    std::string save_unavailable() const override { return unavailable; }

    bool choose_file(bool, bool) override
    {
        ++dialogs;
        std::string answer = answers.empty() ? std::string() : answers.front();
        if (!answers.empty())
            answers.pop_front();
        if (answer.empty())
            return false;
        set_current_file(answer);
        return true;
    }
    bool save_file(const std::string& file) override
    {
        saved.push_back(file);
        if (!save_succeeds)
            return false;
        qel_write_text_file(file, content);
        return true;
    }
    bool load_file(const std::string& file) override
    {
        loaded.push_back(file);
        return load_succeeds;
    }
};

class FileSaveableTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        while (qel_configstore::use_count() > 0)
            qel_configstore::release();
    }
    std::string file(const std::string& name) { return (dir_.path() / name).string(); }
    std::string setting(const std::string& key)
    {
        qel_configref config;
        return config->get_string("/filesaving/lastfile/testdoc", key, "<none>");
    }

    qel_temp_dir dir_;
    qel_chdir_scope cwd_{dir_.path()};
};
}

TEST_F(FileSaveableTest, FirstSaveAsksAndTheFileIsRememberedForTheNextRun)
{
    {
        scripted_document doc;
        EXPECT_EQ(doc.get_current_file(), "");
        doc.answers = {file("show.qel")};
        EXPECT_TRUE(doc.save(true));
        EXPECT_EQ(doc.dialogs, 1);
        EXPECT_FALSE(doc.is_unbound());
    }
    EXPECT_EQ(setting("lastfilename"), "show.qel");
    EXPECT_EQ(setting("lastdirname"), dir_.path().string() + "/");
    scripted_document next_run;
    EXPECT_EQ(next_run.get_current_file(), file("show.qel"));
    // Remembered, but not bound: the first save of a run still asks.
    EXPECT_TRUE(next_run.is_unbound());
}

TEST_F(FileSaveableTest, BoundObjectSavesWithoutAskingWhileItsFileExists)
{
    qel_write_text_file(file("a.qel"), "on disk");
    scripted_document doc;
    doc.answers = {file("a.qel")};
    ASSERT_TRUE(doc.load());
    ASSERT_TRUE(doc.save(true));
    EXPECT_EQ(doc.dialogs, 1);
    EXPECT_EQ(doc.saved, std::vector<std::string>{file("a.qel")});

    fs::remove(file("a.qel"));
    doc.answers = {""};
    EXPECT_FALSE(doc.save(true));
    EXPECT_EQ(doc.dialogs, 2);
}

// Save writes the file last saved as or loaded, without asking: a second
// dialog would offer a name nobody meant (and a plain Return in it once
// wrote a hidden ".qel" beside the show).
TEST_F(FileSaveableTest, SaveWritesTheFileLastSavedAsOrLoadedWithoutAsking)
{
    qel_write_text_file(file("loaded.qel"), "on disk");
    struct row {
        const char* what;
        bool load_first;  // else save as first
        std::string bound;
    };
    const row rows[] = {
        {"save as, then save", false, file("b.qel")},
        {"load, then save", true, file("loaded.qel")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        scripted_document doc;
        doc.answers = {r.bound};
        ASSERT_TRUE(r.load_first ? doc.load() : doc.save_as());
        doc.content = "changed since";
        EXPECT_TRUE(doc.save(true));
        EXPECT_EQ(doc.dialogs, 1);
        EXPECT_EQ(doc.saved.back(), r.bound);
        EXPECT_EQ(qel_read_text_file(r.bound), "changed since");
        EXPECT_FALSE(fs::exists(file(".qel")));
    }

    // A save as that wrote nothing binds nothing: Save still asks.
    scripted_document doc;
    doc.save_succeeds = false;
    doc.answers = {file("c.qel"), ""};
    EXPECT_FALSE(doc.save_as());
    EXPECT_TRUE(doc.is_unbound());
    EXPECT_FALSE(doc.save(true));
    EXPECT_EQ(doc.dialogs, 2);
}

// A name typed without the extension gets it, in every save that asks; the
// loaders and the load dialog's filter find files by it.
TEST_F(FileSaveableTest, ANameChosenWithoutTheExtensionGetsIt)
{
    struct row {
        std::string typed, written;
    };
    const row rows[] = {
        {"show1", "show1.qel"},
        {"show1.qel", "show1.qel"},
        {"Show1.QEL", "Show1.QEL"},         // the case does not matter
        {"show.qel.old", "show.qel.old"},   // anywhere in the name counts
        {"tour.2026", "tour.2026.qel"},     // another extension is no extension of ours
        {"qel/show", "qel/show.qel"},       // the folder does not count
    };
    fs::create_directories(file("qel"));
    for (const row& r : rows) {
        for (bool as : {false, true}) {
            SCOPED_TRACE(r.typed + (as ? " (save as)" : " (save)"));
            scripted_document doc;
            doc.answers = {file(r.typed)};
            EXPECT_TRUE(as ? doc.save_as() : doc.save(true));
            EXPECT_EQ(doc.saved, std::vector<std::string>{file(r.written)});
            EXPECT_EQ(doc.get_current_file(), file(r.written));
            fs::remove(file(r.written));
        }
    }
}

// The dialog asked about the name as typed; the name with the extension
// added is another file, so replacing it is asked for once more.
TEST_F(FileSaveableTest, AnExistingFileUnderTheExtendedNameIsReplacedOnlyWhenConfirmed)
{
    qel_write_text_file(file("kept.qel"), "kept");
    qel_write_text_file(file("previous.qel"), "previous");
    std::vector<std::string> questions;
    int answer = wxID_NO;
    struct question_scope {
        qel_question_function old;
        ~question_scope() { qel_set_question_function(std::move(old)); }
    } scope{qel_set_question_function([&](const std::string& message, const std::string&, long) {
        questions.push_back(message);
        return answer;
    })};
    scripted_document doc;
    ASSERT_TRUE(doc.load_path(file("previous.qel")));
    doc.answers = {file("kept")};
    EXPECT_FALSE(doc.save_as());
    EXPECT_EQ(doc.last_save(), qel_filesaveable::save_outcome::cancelled);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find(file("kept.qel")), std::string::npos) << questions[0];
    EXPECT_EQ(qel_read_text_file(file("kept.qel")), "kept");
    EXPECT_EQ(doc.get_current_file(), file("previous.qel"));

    answer = wxID_YES;
    doc.answers = {file("kept")};
    EXPECT_TRUE(doc.save_as());
    EXPECT_EQ(qel_read_text_file(file("kept.qel")), "in memory");
}

// What the real dialog is asked: the remembered folder and name, but never
// a bare extension as the name (Return would write a hidden file).
TEST_F(FileSaveableTest, TheDialogOffersTheRememberedFileButNeverABareExtension)
{
    class chooser_document : public qel_filesaveable {
    public:
        chooser_document() : qel_filesaveable("testdoc", "*.qel", "Please Select a Test File") {}
        bool save_file(const std::string&) override { return true; }
        bool load_file(const std::string&) override { return true; }
    };
    std::vector<qel_filesaveable::file_request> asked;
    struct chooser_scope {
        qel_filesaveable::file_chooser old;
        ~chooser_scope() { qel_filesaveable::set_file_chooser(std::move(old)); }
    } scope{qel_filesaveable::set_file_chooser([&](const qel_filesaveable::file_request& r) {
        asked.push_back(r);
        return std::optional<std::string>();
    })};
    struct row {
        std::string remembered, folder, name;
    };
    const row rows[] = {
        {"show.qel", "", "show.qel"},
        {".qel", "", ""},
        {".QEL", "", ""},
        {".qel.old", "", ".qel.old"},
    };
    const std::string folder = dir_.path().string();
    for (const row& r : rows) {
        SCOPED_TRACE(r.remembered);
        {
            qel_configref config;
            config->set_string("/filesaving/lastfile/testdoc", "lastfilename", r.remembered);
            config->set_string("/filesaving/lastfile/testdoc", "lastdirname", folder + "/");
        }
        chooser_document doc;
        asked.clear();
        EXPECT_FALSE(doc.save(true));
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].folder, folder);
        EXPECT_EQ(asked[0].name, r.name);
        EXPECT_FALSE(asked[0].open);
        EXPECT_EQ(asked[0].title, "Please Select a Test File");
        EXPECT_EQ(asked[0].wildcard, "*.qel");
    }
}

TEST_F(FileSaveableTest, SavePathAppendsTheExtensionOnlyWhenItIsMissing)
{
    scripted_document doc;
    struct row { std::string given, written; };
    const row table[] = {
        {file("show"), file("show.qel")},
        {file("show.qel"), file("show.qel")},
        {file("show.qel.old"), file("show.qel.old")},  // anywhere in the name counts
    };
    for (const auto& r : table) {
        std::string path = r.given;
        EXPECT_TRUE(doc.save_path(path));
        EXPECT_EQ(path, r.written);
        EXPECT_EQ(doc.saved.back(), r.written);
    }
    EXPECT_EQ(doc.get_current_file(), "");
    EXPECT_TRUE(doc.is_unbound());
}

TEST_F(FileSaveableTest, AfterAFailedLoadTheNextSaveAsksInsteadOfWritingOverAFile)
{
    // A failed load may have emptied the object (the set drops its patches
    // before it reads), so Save must not write that over the last good file
    // unasked, nor over the file that failed. Both ways of loading alike.
    struct Case { const char* what; bool through_dialog; };
    for (const Case c : {Case{"load_path", false}, Case{"load", true}}) {
        qel_write_text_file(file("good.qel"), "good show");
        qel_write_text_file(file("broken.qel"), "broken show");
        scripted_document doc;
        ASSERT_TRUE(doc.load_path(file("good.qel"))) << c.what;
        EXPECT_EQ(doc.get_current_file(), file("good.qel"));

        doc.load_succeeds = false;
        if (c.through_dialog) {
            doc.answers = {file("broken.qel")};
            EXPECT_FALSE(doc.load()) << c.what;
        } else {
            EXPECT_FALSE(doc.load_path(file("broken.qel"))) << c.what;
        }
        // The dialog offers the last good file.
        EXPECT_EQ(doc.get_current_file(), file("good.qel")) << c.what;
        EXPECT_TRUE(doc.is_unbound()) << c.what;

        doc.content = "what the failed load left";
        const int dialogs_before = doc.dialogs;
        doc.answers = {""};
        EXPECT_FALSE(doc.save(true)) << c.what;
        EXPECT_EQ(doc.dialogs, dialogs_before + 1) << c.what;
        EXPECT_EQ(qel_read_text_file(file("good.qel")), "good show") << c.what;
        EXPECT_EQ(qel_read_text_file(file("broken.qel")), "broken show") << c.what;

        // Choosing a file in that dialog saves there and binds again.
        doc.answers = {file("good.qel")};
        EXPECT_TRUE(doc.save(true)) << c.what;
        EXPECT_EQ(qel_read_text_file(file("good.qel")), "what the failed load left") << c.what;
        EXPECT_FALSE(doc.is_unbound()) << c.what;
    }
}

TEST_F(FileSaveableTest, CancelledLoadKeepsTheBinding)
{
    qel_write_text_file(file("good.qel"), "good");
    scripted_document doc;
    ASSERT_TRUE(doc.load_path(file("good.qel")));
    doc.answers = {""};
    EXPECT_FALSE(doc.load());
    EXPECT_FALSE(doc.is_unbound());
    EXPECT_TRUE(doc.save(true));
    EXPECT_EQ(doc.dialogs, 1);
    EXPECT_EQ(doc.saved.back(), file("good.qel"));
}

TEST_F(FileSaveableTest, MissingPathAsksAndCancelChangesNothing)
{
    qel_write_text_file(file("kept.qel"), "x");
    scripted_document doc;
    ASSERT_TRUE(doc.load_path(file("kept.qel")));
    doc.answers = {""};
    EXPECT_FALSE(doc.load_path(file("missing.qel")));
    EXPECT_EQ(doc.dialogs, 1);
    EXPECT_EQ(doc.get_current_file(), file("kept.qel"));
    EXPECT_EQ(doc.loaded.size(), 1u);

    // Picking a file in that dialog loads the picked file, not the missing path.
    doc.answers = {file("kept.qel")};
    EXPECT_TRUE(doc.load_path(file("missing.qel")));
    EXPECT_EQ(doc.loaded.back(), file("kept.qel"));
}

// Each way a save ends is told apart, so the menus can say when nothing was
// written; an object that cannot write at all asks for no name.
TEST_F(FileSaveableTest, EachSaveTellsHowItEnded)
{
    using outcome = qel_filesaveable::save_outcome;
    struct row {
        const char* what;
        bool as;
        std::string unavailable;
        bool save_succeeds;
        std::string answer;
        outcome expected;
        int dialogs;
    };
    const row rows[] = {
        {"written", false, "", true, "w.qel", outcome::written, 1},
        {"written as", true, "", true, "w.qel", outcome::written, 1},
        {"cancelled", false, "", true, "", outcome::cancelled, 1},
        {"cancelled as", true, "", true, "", outcome::cancelled, 1},
        {"failed", false, "", false, "f.qel", outcome::failed, 1},
        {"failed as", true, "", false, "f.qel", outcome::failed, 1},
        {"unavailable", false, "saving test files is not built yet", true, "u.qel", outcome::unavailable, 0},
        {"unavailable as", true, "saving test files is not built yet", true, "u.qel", outcome::unavailable, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        scripted_document doc;
        doc.unavailable = r.unavailable;
        doc.save_succeeds = r.save_succeeds;
        doc.answers = {r.answer.empty() ? std::string() : file(r.answer)};
        const bool ok = r.as ? doc.save_as() : doc.save(true);
        EXPECT_EQ(ok, r.expected == outcome::written);
        EXPECT_EQ(doc.last_save(), r.expected);
        EXPECT_EQ(doc.dialogs, r.dialogs);
        if (r.expected == outcome::unavailable) {
            EXPECT_TRUE(doc.saved.empty());
        }
        EXPECT_EQ(fs::exists(file(r.answer.empty() ? "none" : r.answer)), r.expected == outcome::written);
        fs::remove(file("w.qel"));
    }
}

// A save that wrote nothing leaves the current file as it was, whether the
// name was asked for by Save As or by a Save that had none: the next Save
// writes the file that was saved before, not the name that failed, and the
// name that failed is still told.
TEST_F(FileSaveableTest, AFailedSaveLeavesTheCurrentFileAsItWas)
{
    struct row {
        const char* what;
        bool bound_first;  // saved as good.qel before
        bool as;
    };
    const row rows[] = {
        {"save as, bound", true, true},
        {"save as, never saved", false, true},
        {"save that asked, never saved", false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove(file("good.qel"));
        scripted_document doc;
        if (r.bound_first) {
            doc.answers = {file("good.qel")};
            ASSERT_TRUE(doc.save_as());
        }
        // Bound: the file saved; else the one remembered from the last run.
        const std::string before = doc.get_current_file();
        if (r.bound_first) {
            ASSERT_EQ(before, file("good.qel"));
        }
        doc.save_succeeds = false;
        doc.answers = {file("other.qel")};
        EXPECT_FALSE(r.as ? doc.save_as() : doc.save(true));
        EXPECT_EQ(doc.last_save(), qel_filesaveable::save_outcome::failed);
        EXPECT_EQ(doc.last_save_file(), file("other.qel"));
        EXPECT_EQ(doc.get_current_file(), before);
        EXPECT_EQ(doc.is_unbound(), !r.bound_first);

        doc.save_succeeds = true;
        doc.content = "saved again";
        doc.saved.clear();
        const int dialogs = doc.dialogs;
        doc.answers = {""};
        EXPECT_EQ(doc.save(true), r.bound_first);
        if (r.bound_first) {
            EXPECT_EQ(doc.dialogs, dialogs) << "a bound object's Save asks nothing";
            EXPECT_EQ(doc.saved, std::vector<std::string>{file("good.qel")});
            EXPECT_EQ(qel_read_text_file(file("good.qel")), "saved again");
        } else {
            EXPECT_EQ(doc.dialogs, dialogs + 1);
            EXPECT_TRUE(doc.saved.empty());
        }
        EXPECT_FALSE(fs::exists(file("other.qel")));
    }
}
