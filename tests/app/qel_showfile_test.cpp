/*
 * Exercises showfiles from the XML on disk up to the frame's create and open commands. The lower
 * tests call the read, write, kind and load functions directly; the later ones go through a real
 * qelFrame and are skipped when the toolkit cannot start. Each test works in a temporary folder
 * made its current directory, so the relative names used throughout are resolved there. State that
 * outlives a test has to be put back by hand: config store references, the remote log and the
 * installed question function.
 */
#include "app/qel_showfile.h"

#include "app/qelFrame.h"
#include "core/qel_configstore.h"
#include "core/qel_globals.h"
#include "core/qel_messagebox.h"
#include "core/qel_remote_log.h"
#include "dialogs/qel_dialogshowfile.h"
#include "dialogs/qel_progressdialog.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_log.h"
#include "support/qel_test_toolkit.h"
#include "control/qel_control_globals.h"

#include <gtest/gtest.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {
class showfile_test : public ::testing::Test {
protected:
    // Drops whatever config store references a test left behind, so the next test starts from a
    // count of zero. The loop ends only because each release lowers the count.
    void TearDown() override
    {
        while (qel_configstore::use_count() > 0)
            qel_configstore::release();
    }
    // Must stay declared before cwd_, which takes its path; members are destroyed in reverse, so
    // cwd_ goes first and the folder after it.
    qel_temp_dir dir_;
    qel_chdir_scope cwd_{dir_.path()};
};

// Compared byte for byte, so indentation, the final newline and the empty attributes all count.
// The attribute order puts playlistfile before keystonefile, whereas the loading steps take
// Keystone before Playlist.
const char* const expected_set_only =
    "<qel_showfile qel_showfile=\"1918\">\n"
    "    <showfilemembers setfile=\"sets/tour.qes\" preloadfile=\"\" playlistfile=\"\" keystonefile=\"\" "
    "midifile=\"\" dmxfile=\"\" keyboardfile=\"\" />\n"
    "</qel_showfile>\n";
}

TEST_F(showfile_test, written_showfile_has_all_members_in_order_and_reads_back)
{
    qel_showfile_members m;
    m.setfile = "sets/tour.qes";
    ASSERT_TRUE(qel_write_showfile("show", m));  // no extension is added
    EXPECT_EQ(qel_read_text_file("show"), expected_set_only);

    // Filled by position, in the order the members are declared. The blank in "a b.qes" checks
    // that a path with a space survives the round trip.
    qel_showfile_members all{"a b.qes", "p.qelpreload", "l.qelplaylist", "k.qelkeystone2", "m.midimappings",
                             "d.dmxmappings", "k.keyboardmappings"};
    ASSERT_TRUE(qel_write_showfile("all.qelshowfile", all));
    qel_showfile_members back;
    ASSERT_EQ(qel_read_showfile("all.qelshowfile", back), qel_showfile_read::ok);
    // Each step carries a pointer to its member, so a single loop compares the fields through the
    // same table that drives loading.
    for (const qel_showfile_step& s : qel_showfile_steps())
        EXPECT_EQ(back.*(s.member), all.*(s.member)) << s.name;

    // The parent folder does not exist, so this also pins that writing does not create folders.
    EXPECT_FALSE(qel_write_showfile("no/such/folder/show", m)) << "a failed save is not reported as success";
}

TEST_F(showfile_test, unreadable_and_incomplete_showfiles_are_told_apart)
{
    qel_showfile_members m;
    // Set beforehand to show that a failed read empties the members instead of leaving the old
    // values in place.
    m.setfile = "stale";
    EXPECT_EQ(qel_read_showfile("missing.qelshowfile", m), qel_showfile_read::unreadable);
    EXPECT_TRUE(m.setfile.empty());
    qel_write_text_file("junk.qelshowfile", "not xml <<<");
    EXPECT_EQ(qel_read_showfile("junk.qelshowfile", m), qel_showfile_read::unreadable);
    // Well-formed XML with the right root but no showfilemembers gives no_members, a different
    // result from a missing file or broken XML.
    qel_write_text_file("other.qelshowfile", "<qel_showfile qel_showfile=\"1918\"/>");
    EXPECT_EQ(qel_read_showfile("other.qelshowfile", m), qel_showfile_read::no_members);
    qel_write_text_file("partial.qelshowfile",
                        "<qel_showfile><showfilemembers midifile=\"x.midimappings\"/></qel_showfile>");
    // Attributes that are absent read as empty strings, and the root needs no qel_showfile
    // attribute for the result to be ok.
    ASSERT_EQ(qel_read_showfile("partial.qelshowfile", m), qel_showfile_read::ok);
    EXPECT_EQ(m.midifile, "x.midimappings");
    EXPECT_TRUE(m.setfile.empty());
}

TEST_F(showfile_test, kind_comes_from_the_suffix_ignoring_case_or_from_the_content)
{
    // None of these three names has a dot, so only the content can decide; "tour-qes" ends in the
    // right letters and still counts as a showfile.
    qel_write_text_file("tour-qes", "<qel_showfile><showfilemembers setfile=\"x.qes\"/></qel_showfile>");
    qel_write_text_file("plainset", "<QelvarothSet_V2_0/>");
    qel_write_text_file("archive", std::string("PK\x03\x04rest", 8));
    // The names with a dot are never created, which shows that a known suffix settles the kind
    // without opening the file. "show.qelshowfile" must not be taken for ".qel", and a missing
    // file without a suffix falls back to showfile.
    const std::pair<const char*, qel_show_kind> rows[] = {
        {"show.qes", qel_show_kind::set_file},
        {"SHOW.QES", qel_show_kind::set_file},
        {"show.qel", qel_show_kind::packed_show},
        {"Show.Qel", qel_show_kind::packed_show},
        {"show.qelshowfile", qel_show_kind::showfile},
        {"tour-qes", qel_show_kind::showfile},
        {"tourqel", qel_show_kind::showfile},
        {"plainset", qel_show_kind::set_file},
        {"archive", qel_show_kind::packed_show},
        {"missing-file", qel_show_kind::showfile},
    };
    for (const auto& row : rows)
        EXPECT_EQ(qel_show_kind_of(row.first), row.second) << row.first;
}

TEST_F(showfile_test, members_load_in_order_and_missing_ones_wait_only_for_a_person)
{
    qel_write_text_file("here.qes", "<QelvarothSet_V2_0/>");
    qel_write_text_file("here.keyboardmappings", "<x/>");
    qel_showfile_members m;
    m.setfile = "here.qes";
    m.preloadfile = "gone.qelpreload";
    m.keystonefile = "gone.qelkeystone2";
    m.dmxfile = "d.dmxmappings";  // no DMX device: skipped
    m.keyboardfile = "here.keyboardmappings";

    // Expected pairs are step index and path. With a person present the missing keystone file,
    // step 2, is still handed to the load callback; at start-up it is left out and logged instead.
    struct run {
        bool by_person;
        std::vector<std::pair<size_t, std::string>> expected;
    } runs[] = {
        {true, {{0, "here.qes"}, {2, "gone.qelkeystone2"}, {6, "here.keyboardmappings"}}},
        {false, {{0, "here.qes"}, {6, "here.keyboardmappings"}}},
    };
    // The DMX step is skipped only while this is null. The file d.dmxmappings does not exist
    // either, yet no "not found" line is expected for it.
    ASSERT_EQ(g_iodmx, nullptr);
    for (const run& r : runs) {
        SCOPED_TRACE(r.by_person ? "menu" : "start-up");
        std::vector<size_t> steps;
        std::vector<std::pair<size_t, std::string>> loaded;
        // Made anew for each run, so the exact comparison below sees only that run's lines.
        qel_report_capture log;
        qel_load_showfile_members(
            m, r.by_person, [&](size_t s) { steps.push_back(s); },
            [&](size_t s, const std::string& p) {
                EXPECT_EQ(steps.back(), s) << "the step is shown before its member loads";
                loaded.emplace_back(s, p);
            });
        // All seven steps are announced even though two or three members load: empty, missing and
        // skipped ones still advance the display.
        EXPECT_EQ(steps, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(loaded, r.expected);
        // A missing preload is never asked for, whoever loads the show.
        std::vector<std::string> told = {"Showfile member not found (Preload): gone.qelpreload"};
        if (!r.by_person)
            told.push_back("Showfile member not found (Keystone): gone.qelkeystone2");
        EXPECT_EQ(log.lines(), told);
    }
    // The position in this list is the step number the callbacks receive, so reordering it changes
    // the indexes expected above.
    std::vector<std::string> names;
    for (const qel_showfile_step& s : qel_showfile_steps())
        names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Set", "Preload", "Keystone", "Playlist", "Midi Map", "DMX Map",
                                               "Keyboard Map"}));
}

TEST_F(showfile_test, created_showfile_from_the_dialog_and_start_file)
{
    if (!qel_test_toolkit_ready())
        GTEST_SKIP() << "no display for the toolkit";
    auto* frame = new qelFrame(nullptr, "test", wxPoint(100, 100), wxSize(1023, 650), wxDEFAULT_FRAME_STYLE);
    {
        // The dialogs live in inner blocks so that they are destroyed before the frame, their
        // parent, is deleted; a window deletes its remaining children, which must not happen to
        // objects on the stack.
        qel_dialogshowfile dialog(frame, wxID_ANY, "Assemble a Showfile");
        // The dialog sets its own title, whatever the constructor was given.
        EXPECT_EQ(dialog.GetTitle(), "Showfile Dialog");
        EXPECT_STREQ(qel_dialogshowfile::picker_wildcard(qel_dialogshowfile::set), "*.qes");
        EXPECT_STREQ(qel_dialogshowfile::picker_wildcard(qel_dialogshowfile::keystone), "*.qelkeystone2");
        dialog.set_path(qel_dialogshowfile::set, "sets/tour.qes");
        frame->write_showfile(dialog, "show");
        EXPECT_EQ(qel_read_text_file("show"), expected_set_only);

        // Editing keeps blanks and empty fields exactly as typed.
        dialog.set_path(qel_dialogshowfile::keyboard, " k .keyboardmappings ");
        frame->write_showfile(dialog, "show");
        qel_showfile_members back;
        ASSERT_EQ(qel_read_showfile("show", back), qel_showfile_read::ok);
        EXPECT_EQ(back.keyboardfile, " k .keyboardmappings ");
        EXPECT_EQ(back.setfile, "sets/tour.qes");
    }
    {
        qel_progressdialog progress(frame, wxID_ANY, "Progress...");
        EXPECT_EQ(progress.GetTitle(), "Progress");
        EXPECT_EQ(progress.gauge->GetRange(), 10);
        EXPECT_EQ(progress.step_line->GetLabel(), "label_1");
    }
    // No start file configured: nothing happens.
    frame->open_showfile("");
    // A start showfile naming a missing set goes on without any dialog.
    qel_write_text_file("start.qelshowfile",
                        "<qel_showfile><showfilemembers setfile=\"nowhere.qes\"/></qel_showfile>");
    // Without the second argument the call counts as not made by a person. Nothing is asserted
    // here or on the next line: the check is that both calls return and the frame can still be
    // deleted.
    frame->open_showfile("start.qelshowfile");
    frame->open_showfile("nowhere.qes");
    delete frame;
}

// A showfile that cannot be used says why, whether it is no XML its reader
// takes (nested too deep) or XML that lacks the showfile's elements: in a
// box when a person opened it, in the log at start-up, and for a remote
// command in the remote log under the command.
TEST_F(showfile_test, a_refused_showfile_gives_its_reason_and_a_remote_load_its_cause)
{
    if (!qel_test_toolkit_ready())
        GTEST_SKIP() << "no display for the toolkit";
    auto* frame = new qelFrame(nullptr, "test", wxPoint(100, 100), wxSize(1023, 650), wxDEFAULT_FRAME_STYLE);
    // The 300 elements are never closed, so the text is malformed as well; the expected reason
    // shows that the depth limit of 256 is reached before the end of the text.
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<a>";
    const struct {
        const char* file;
        std::string text;
        const char* why;
    } files[] = {
        {"deep.qelshowfile", deep, "its elements nest more than 256 levels deep"},
        {"other.qelshowfile", "<QelvarothSet_V2_0><showfilemembers setfile=\"x.qes\"/></QelvarothSet_V2_0>",
         "not a showfile (no \"qel_showfile\" root element)"},
        {"bare.qelshowfile", "<qel_showfile qel_showfile=\"1918\"><members setfile=\"x.qes\"/></qel_showfile>",
         "not a showfile (no \"showfilemembers\" in its \"qel_showfile\")"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        qel_write_text_file(f.file, f.text);
        const std::string told = std::string("showfile ") + f.file + " could not be read: " + f.why;
        // The remote log is a single shared instance, so it is reset before each file and once
        // more at the end to keep these entries from later cases.
        qel_remote_log::instance().forget();
        qel_report_capture log;
        // The same file is opened three ways: by a person, at start-up, and under a remote cause.
        // The capture also collects the box's text, so the three expected lines follow the order
        // of the calls.
        frame->open_showfile(f.file, true);
        frame->open_showfile(f.file);
        {
            // Applies for as long as the object lives; the block ends it right after the call that
            // should carry the command's name as a prefix.
            const qel_remote_cause cause("OSC load_showfile");
            frame->open_showfile(f.file);
        }
        EXPECT_EQ(log.lines(), (std::vector<std::string>{std::string("Could not read showfile ") + f.file + ": " + f.why,
                                                         told, "OSC load_showfile: " + told}));
    }
    qel_remote_log::instance().forget();
    delete frame;
}

// Create Showfile: a name typed without the extension gets it, so that Load
// Showfile and Edit Showfile, which list only "*.qelshowfile", find the file;
// a name that has it, in any case, stays; an existing file under the name
// with the extension added is replaced only when the person says so.
TEST_F(showfile_test, a_created_showfile_gets_its_extension)
{
    if (!qel_test_toolkit_ready())
        GTEST_SKIP() << "no display for the toolkit";
    auto* frame = new qelFrame(nullptr, "test", wxPoint(100, 100), wxSize(1023, 650), wxDEFAULT_FRAME_STYLE);
    std::vector<std::string> asked;
    int answer = wxID_NO;
    // The lambda holds references to asked and answer, so changing answer later changes the reply.
    // The earlier function must be put back before those locals go out of scope.
    const qel_question_function before =
        qel_set_question_function([&](const std::string& message, const std::string&, long) {
            asked.push_back(message);
            return answer;
        });
    std::filesystem::create_directory("sub");
    {
        qel_dialogshowfile dialog(frame, wxID_ANY, "Assemble a Showfile");
        dialog.set_path(qel_dialogshowfile::set, "sets/tour.qes");
        // The extension is appended, not swapped: "sub/my.show" keeps its ".show" and becomes
        // "sub/my.show.qelshowfile".
        const std::pair<const char*, const char*> rows[] = {
            {"myshow", "myshow.qelshowfile"},
            {"sub/my.show", "sub/my.show.qelshowfile"},
            {"named.qelshowfile", "named.qelshowfile"},
            {"Upper.QELSHOWFILE", "Upper.QELSHOWFILE"},
        };
        for (const auto& [typed, written] : rows) {
            frame->create_showfile(dialog, typed);
            EXPECT_EQ(qel_read_text_file(written), expected_set_only) << typed;
            EXPECT_EQ(qel_show_kind_of(written), qel_show_kind::showfile) << typed;
        }
        EXPECT_FALSE(std::filesystem::exists("myshow"));
        EXPECT_FALSE(std::filesystem::exists("sub/my.show"));
        // The streamed front() is evaluated only when the check fails, that is, when the vector
        // has an element.
        EXPECT_TRUE(asked.empty()) << asked.front();

        // The typed name "taken" is free and only the extended name exists, so the question has to
        // come after the extension is added and must name the extended file.
        qel_write_text_file("taken.qelshowfile", "kept");
        frame->create_showfile(dialog, "taken");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(asked[0].find("taken.qelshowfile"), std::string::npos) << asked[0];
        EXPECT_EQ(qel_read_text_file("taken.qelshowfile"), "kept");
        EXPECT_FALSE(std::filesystem::exists("taken"));
        answer = wxID_YES;
        frame->create_showfile(dialog, "taken");
        EXPECT_EQ(qel_read_text_file("taken.qelshowfile"), expected_set_only);
    }
    qel_set_question_function(before);
    delete frame;
}
