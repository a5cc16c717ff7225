// The editor's packed show over the real show files (set, preload bank,
// playlist, keystone stage): each entry equals the member saved on its own,
// a load restores them and leaves no temporary file behind, an archive with
// only some entries loads those and leaves the set, and archives that hold
// no show or a member that cannot be used are reported and change nothing.
#include "show/qel_preload_fixture.h"

#include "core/qel_filesaveable.h"
#include "core/qel_logtarget.h"
#include "core/qel_messagebox.h"
#include "mixer/qel_patch.h"
#include "show/qel_set.h"
#include "support/qel_test_zip.h"

#include <gtest/gtest.h>
#include <wx/log.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

std::string run(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// Every file below `dir` whose name starts "qel_saved".
std::vector<std::string> leftovers(const fs::path& dir)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
        if (it->path().filename().string().rfind("qel_saved", 0) == 0)
            found.push_back(it->path().string());
    return found;
}

class PackedShow : public preload_test {
protected:
    void SetUp() override
    {
        preload_test::SetUp();
        if (IsSkipped())
            return;
        tmp = dir.path() / "tmp";
        fs::create_directories(tmp);
        had_tmpdir_ = std::getenv("TMPDIR") != nullptr;
        old_tmpdir_ = had_tmpdir_ ? std::getenv("TMPDIR") : "";
        ::setenv("TMPDIR", tmp.c_str(), 1);
        set = std::make_unique<qel_set>(0);
        g_set = set.get();
    }
    void TearDown() override
    {
        g_set = nullptr;
        set.reset();
        if (had_tmpdir_)
            ::setenv("TMPDIR", old_tmpdir_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        preload_test::TearDown();
    }
    std::string path(const std::string& name) const { return (dir.path() / name).string(); }
    int reports() { return settings().get_int("/stability/", "allerrcount", 0); }
    std::string last_error() { return settings().get_string("/stability/", "lasterror", ""); }
    std::vector<int> filled()
    {
        std::vector<int> out;
        for (size_t i = 0; i < bank().place_count(); ++i)
            if (bank().clip(i)->get_media())
                out.push_back(static_cast<int>(i) + 1);
        return out;
    }
    // A show: places 2 and 5 filled, two patches, three playlists.
    void fill_show()
    {
        clip(2).open_media(movie("red"), false);
        clip(5).open_media(movie("blue"), false);
        set->add_patch(std::make_unique<qel_patch>());
        set->add_patch(std::make_unique<qel_patch>());
        while (editor->playlist()->container_count() < 3)
            editor->playlist()->add_container();
    }

    fs::path tmp;
    std::unique_ptr<qel_set> set;

private:
    bool had_tmpdir_ = false;
    std::string old_tmpdir_;
};

TEST_F(PackedShow, MembersAreTheShowFilesInArchiveOrder)
{
    const std::vector<qel_filesaveable*> m = editor->show_members();
    ASSERT_EQ(m.size(), 7u);
    EXPECT_EQ(m[0], set.get());
    EXPECT_EQ(m[1], &bank());
    EXPECT_EQ(m[2], editor->playlist());
    EXPECT_EQ(m[3], &editor->keystone());
    // No IO devices in this test: the mappings are absent.
    EXPECT_EQ(m[4], nullptr);
    EXPECT_EQ(m[5], nullptr);
    EXPECT_EQ(m[6], nullptr);
}

TEST_F(PackedShow, EachEntryIsTheMemberSavedOnItsOwnAndALoadRestoresThem)
{
    fill_show();
    const std::string show = path("show.qel");
    ASSERT_TRUE(editor->save_file(show)) << last_error();
    EXPECT_EQ(run("unzip -Z1 '" + show + "'"),
              "qel_saved.qes\nqel_saved.qelpreload\nqel_saved.qelplaylist\nqel_saved.qelkeystone2\n");
    for (qel_filesaveable* m : editor->show_members()) {
        if (!m)
            continue;
        std::string own = path("own" + m->extension());
        ASSERT_TRUE(m->save_path(own));
        EXPECT_EQ(run("unzip -p '" + show + "' qel_saved" + m->extension()), qel_read_text_file(own))
            << m->extension();
    }
    EXPECT_TRUE(leftovers(dir.path()).empty());

    bank().clear();
    set->clear();
    editor->playlist()->remove_containers();
    ASSERT_TRUE(editor->load_path(show)) << last_error();
    EXPECT_EQ(filled(), (std::vector<int>{2, 5}));
    EXPECT_EQ(set->patch_count(), 2);
    EXPECT_EQ(editor->playlist()->container_count(), 3);
    EXPECT_EQ(editor->get_current_file(), show);
    // Nothing named "qel_saved" stays, in the working folder or the
    // temporary folder; the members' files are gone, so their own plain
    // save asks for a name.
    EXPECT_TRUE(leftovers(dir.path()).empty());
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_FALSE(fs::exists(bank().get_current_file()));
}

// A movie moved away after the run opened it: a load of a show that names
// it marks its place missing and says so, as a load of a movie never opened
// does, and the place keeps the movie's path for the next save.
TEST_F(PackedShow, AMovieMovedAwayAfterItOpenedIsMissingWhenTheShowLoads)
{
    fill_show();
    const std::string show = path("show.qel");
    ASSERT_TRUE(editor->save_file(show)) << last_error();
    const std::string blue = clip(5).get_media()->media_file;
    fs::rename(blue, blue + ".away");
    const int before = reports();
    ASSERT_TRUE(editor->load_path(show)) << last_error();
    EXPECT_EQ(filled(), std::vector<int>{2});
    EXPECT_EQ(clip(5).missing_media(), blue);
    EXPECT_EQ(reports(), before + 1);
    EXPECT_EQ(last_error(), "not opening " + blue + " / file does not exist");
    const std::string again = path("again.qel");
    ASSERT_TRUE(editor->save_file(again)) << last_error();
    EXPECT_NE(run("unzip -p '" + again + "' qel_saved.qelpreload").find("movie=\"" + blue + "\""), std::string::npos);
}

// An archive with the playlist's entry alone loads the playlist and leaves
// the set and the preload bank as they were; one with a set entry puts that
// set in place of the running one.
TEST_F(PackedShow, AnArchiveLoadsTheMembersItHoldsAndLeavesTheRest)
{
    fill_show();
    const std::string playlist = path("one.qelplaylist");
    ASSERT_TRUE(editor->playlist()->save_to_path(playlist));
    editor->playlist()->remove_containers();
    editor->playlist()->add_container();
    ASSERT_TRUE(qel_write_zip(path("only.qel"), {{"qel_saved.qelplaylist", qel_read_text_file(playlist)}}));
    ASSERT_TRUE(editor->load_file(path("only.qel"))) << last_error();
    EXPECT_EQ(set->patch_count(), 2) << "no set entry: the set stays";
    EXPECT_EQ(editor->playlist()->container_count(), 3);
    EXPECT_EQ(filled(), (std::vector<int>{2, 5}));

    const std::string one_patch = "<QelvarothSet_V2_0><QelvarothPatch_V2_0 title=\"from the show\"/></QelvarothSet_V2_0>";
    ASSERT_TRUE(qel_write_zip(path("set.qel"), {{"qel_saved.qes", one_patch}}));
    ASSERT_TRUE(editor->load_file(path("set.qel"))) << last_error();
    ASSERT_EQ(set->patch_count(), 1) << "the show's set replaces the running one";
    EXPECT_EQ(set->get_patch(0)->title.get_text(), "from the show");
}

// Archives that hold no show for this program change nothing and are
// reported: the set keeps its patches.
TEST_F(PackedShow, AFileThatHoldsNoShowIsReportedAndChangesNothing)
{
    fill_show();
    ASSERT_EQ(std::system(("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); "
                           "z.writestr('notes.txt','x'); z.close()\" '" + path("foreign.zip") + "'")
                              .c_str()),
              0);
    qel_write_text_file(path("text.qel"), "<qelvaroth_set/>");
    // A DMX entry is left alone without a DMX device.
    ASSERT_TRUE(qel_write_zip(path("dmx.qel"), {{"qel_saved.dmxmappings", "<dmx/>"}}));
    for (const char* name : {"foreign.zip", "text.qel", "dmx.qel", "missing.qel"}) {
        SCOPED_TRACE(name);
        const int before = reports();
        EXPECT_FALSE(editor->load_file(path(name)));
        EXPECT_EQ(reports(), before + 1);
        EXPECT_NE(last_error().find("Could not load show"), std::string::npos) << last_error();
        EXPECT_EQ(set->patch_count(), 2);
        EXPECT_EQ(filled(), (std::vector<int>{2, 5}));
        EXPECT_EQ(editor->playlist()->container_count(), 3);
    }
    EXPECT_TRUE(fs::is_empty(tmp));
}

// A show with one entry its member cannot use (not XML, empty, another
// kind of file) is refused whole with one report that names the entry: the
// set, preload bank and playlist stay as they were, the valid entries
// beside it included, and the editor keeps its file.
TEST_F(PackedShow, AnEntryThatCannotBeUsedIsReportedOnceAndChangesNothing)
{
    const std::string playlist = path("one.qelplaylist");
    editor->playlist()->remove_containers();
    editor->playlist()->add_container();
    ASSERT_TRUE(editor->playlist()->save_to_path(playlist));
    fill_show();
    const std::string good_set = "<QelvarothSet_V2_0><QelvarothPatch_V2_0 title=\"other\"/></QelvarothSet_V2_0>";
    const std::string good_playlist = qel_read_text_file(playlist);
    const std::string good_preload = "<qelvaroth_preload_file version=\"1918\"/>";
    struct row {
        const char* entry;
        const char* bytes;
    };
    const row rows[] = {
        {"qel_saved.qes", "x"},
        {"qel_saved.qes", ""},
        {"qel_saved.qes", "<qelvaroth_playlist_file/>"},
        {"qel_saved.qelpreload", "<not a preload"},
        {"qel_saved.qelplaylist", "<QelvarothSet_V2_0/>"},
        {"qel_saved.qelkeystone2", "x"},
    };
    const std::string bound = path("bound.qel");
    ASSERT_TRUE(editor->save_file(bound)) << last_error();
    ASSERT_TRUE(editor->load_path(bound)) << last_error();
    ASSERT_EQ(editor->get_current_file(), bound);
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.entry) + " holding \"" + r.bytes + "\"");
        qel_zip_entries entries = {{"qel_saved.qes", good_set},
                                   {"qel_saved.qelpreload", good_preload},
                                   {"qel_saved.qelplaylist", good_playlist}};
        bool replaced = false;
        for (auto& e : entries)
            if (e.first == r.entry) {
                e.second = r.bytes;
                replaced = true;
            }
        if (!replaced)
            entries.push_back({r.entry, r.bytes});
        ASSERT_TRUE(qel_write_zip(path("bad.qel"), entries));
        const int before = reports();
        EXPECT_FALSE(editor->load_path(path("bad.qel")));
        EXPECT_EQ(reports(), before + 1);
        EXPECT_NE(last_error().find("Could not load show " + path("bad.qel") + ": its entry " + r.entry),
                  std::string::npos)
            << last_error();
        EXPECT_EQ(set->patch_count(), 2);
        EXPECT_EQ(filled(), (std::vector<int>{2, 5}));
        EXPECT_EQ(editor->playlist()->container_count(), 3);
        EXPECT_EQ(editor->get_current_file(), bound);
        EXPECT_FALSE(editor->is_unbound()) << "Save still writes the show it was loaded from";
        EXPECT_TRUE(fs::is_empty(tmp));
    }
}

}

namespace {
// Sorts the error lines that reach the log: those that open a box and those
// for the log alone.
class error_lines : public wxLog {
public:
    error_lines() : previous_(wxLog::SetActiveTarget(this)) {}
    ~error_lines() override { wxLog::SetActiveTarget(previous_); }
    std::vector<std::string> boxed, log_only;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override
    {
        if (level == wxLOG_Error)
            (qel_is_log_only(info) ? log_only : boxed).push_back(msg.utf8_string());
    }

private:
    wxLog* previous_;
};
}

// A save asked for from a menu that cannot write its file says so in one
// box, naming the file and the reason, for every kind of show file; the
// object's own report is that reason, not a box of its own or one of the
// run's reports, and the log keeps the box's line.
TEST_F(PackedShow, AMenuSaveThatFailsSaysSoInOneBoxWithTheFileAndTheReason)
{
    struct row {
        const char* kind;
        qel_filesaveable* object;
    };
    const row rows[] = {
        {"set", set.get()},
        {"preload", &bank()},
        {"playlist", editor->playlist()},
        {"keystone", &editor->keystone()},
        {"packed show", editor.get()},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.kind);
        // A folder that is not there: the save fails for root too.
        const std::string file = path("missing/saved") + r.object->extension();
        const auto chooser = qel_filesaveable::set_file_chooser(
            [&](const qel_filesaveable::file_request&) { return std::optional<std::string>(file); });
        std::vector<std::string> boxes;
        const qel_question_function asker = qel_set_question_function(
            [&](const std::string& message, const std::string& caption, long) {
                boxes.push_back(caption + ": " + message);
                return wxID_OK;
            });
        const int reports_before = reports();
        error_lines log;
        EXPECT_FALSE(qel_save_asked(*r.object, true));
        qel_set_question_function(asker);
        qel_filesaveable::set_file_chooser(chooser);

        ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
        EXPECT_EQ(boxes[0].rfind("Nothing saved: Nothing was saved: ", 0), 0u) << boxes[0];
        EXPECT_NE(boxes[0].find(file), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find(std::strerror(ENOENT)), std::string::npos) << boxes[0];
        EXPECT_TRUE(log.boxed.empty()) << ::testing::PrintToString(log.boxed);
        EXPECT_EQ(log.log_only, std::vector<std::string>{boxes[0].substr(std::strlen("Nothing saved: "))});
        EXPECT_EQ(reports(), reports_before);
        EXPECT_FALSE(fs::exists(path("missing")));
    }
}
