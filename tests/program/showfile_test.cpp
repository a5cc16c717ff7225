// The start showfile: its members go to their owners at start-up, and a
// member that is missing is reported without a dialog that nobody would
// answer. Saving showfiles where they cannot be written.
#include "support/qel_test_disk.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_osc.h"
#include "support/qel_test_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using ms = std::chrono::milliseconds;

namespace {
// Some window's title names the file (the main window's names its set).
bool a_title_names(qel_test_program& p, const std::string& file)
{
    for (const std::string& title : p.window_titles())
        if (title.find(file) != std::string::npos)
            return true;
    return false;
}
}  // namespace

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
    EXPECT_TRUE(p.wait_for([&] { return a_title_names(p, "show.qes"); }, ms(60000))) << p.output();
    EXPECT_TRUE(p.wait_for_output("Showfile member not found (Keyboard Map): gone.keyboardmappings", ms(60000)))
        << p.output();
    EXPECT_TRUE(p.wait_for_window("Qelvaroth Output Window", ms(60000)));
    EXPECT_EQ(p.stop(), 0);
}

// A show whose members are all refused (each nested too deep) names every
// refused member once, with its reason, whichever way it is loaded: at
// start-up, and by another machine's command, whose lines go to the
// remote log under the command.
TEST(ShowfileLoad, EveryRefusedMemberIsNamedOnceWithItsReason)
{
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<a>";
    const char* const reason = "nest more than 256 levels deep";
    const struct {
        const char* how;
        bool remote;
    } rows[] = {{"at start-up", false}, {"by OSC load_showfile", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        qel_test_osc_ports ports;
        ASSERT_TRUE(ports.ok());
        qel_test_program p;
        const std::vector<std::string> members = {"deep.qes",           "deep.qelpreload",   "deep.qelplaylist",
                                                  "deep.qelkeystone2",  "deep.midimappings", "deep.dmxmappings",
                                                  "deep.keyboardmappings"};
        for (const std::string& m : members)
            qel_write_text_file(p.dir() / m, deep);
        const std::filesystem::path show = p.dir() / "members.qelshowfile";
        const auto at = [&](size_t i) { return (p.dir() / members[i]).string(); };
        qel_write_text_file(show, "<qel_showfile qel_showfile=\"1918\"><showfilemembers setfile=\"" + at(0) +
                                      "\" preloadfile=\"" + at(1) + "\" playlistfile=\"" + at(2) +
                                      "\" keystonefile=\"" + at(3) + "\" midifile=\"" + at(4) + "\" dmxfile=\"" +
                                      at(5) + "\" keyboardfile=\"" + at(6) + "\"/></qel_showfile>");
        auto settings = qel_test_osc_settings(ports, false, false);
        if (row.remote)
            settings.push_back({"/osc/", "allow_remote_file_load", "1"});
        else
            settings.push_back({"/windows/misc/", "defaultshowfile", show.string()});
        p.write_config(settings);
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();
        if (row.remote) {
            // Sent again until the program listens; a command of the kind
            // within the remote log's interval after a told one tells nothing.
            bool heard = false;
            for (int i = 0; i < 20 && !heard; ++i) {
                ASSERT_TRUE(qel_oscsend("127.0.0.1", ports.receive, "/qel/master/load_showfile", "s", {show.string()}));
                heard = p.wait_for_output("OSC load_showfile: ", ms(3000));
            }
            ASSERT_TRUE(heard) << p.output();
        }
        // The keyboard map loads last.
        ASSERT_TRUE(p.wait_for(
            [&] {
                const std::string out = p.output();
                return out.find(members[6]) != std::string::npos && out.find(members[6]) < out.rfind(reason);
            },
            ms(60000)))
            << p.output();
        const std::string out = p.output();
        for (size_t i = 0; i < members.size(); ++i) {
            // Without a DMX device there is no DMX map to load.
            if (i == 5)
                continue;
            std::vector<std::string> told;
            std::istringstream lines(out);
            for (std::string line; std::getline(lines, line);)
                if (line.find(at(i)) != std::string::npos)
                    told.push_back(line);
            ASSERT_EQ(told.size(), 1u) << members[i] << "\n" << out;
            EXPECT_NE(told[0].find(reason), std::string::npos) << told[0];
            if (row.remote) {
                EXPECT_NE(told[0].find("OSC load_showfile: "), std::string::npos) << told[0];
            }
        }
        EXPECT_EQ(p.stop(), 0) << p.output();
    }
}

namespace {
// File > Showfile > Load Showfile, and the file's name given to its chooser.
void load_showfile_through_the_menu(qel_test_program& p, const std::filesystem::path& show)
{
    // F10 opens the menu bar on File; the Showfile submenu is its fourth
    // entry, Right opens it on "Load Showfile".
    const char* const chooser = "Load Showfile";
    ASSERT_TRUE(p.send_keys(qel_main_window_title, {"F10", "Down", "Down", "Down", "Down", "Right", "Return"},
                            [&] { return p.window_viewable(chooser); }, ms(30000)))
        << p.output();
    // A busy chooser may still take Return for something else: the name is
    // given again, as a person would.
    p.wait_for([] { return false; }, ms(500));
    bool closed = false;
    for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
        ASSERT_TRUE(p.enter_path(show)) << p.output();
        p.x_command("timeout 10 xdotool key Return");
        closed = p.wait_until_not_viewable(chooser, ms(15000));
    }
    ASSERT_TRUE(closed) << p.output();
}
}  // namespace

// A showfile opened by a person whose preload has gone: the load names the
// missing member in a box, as start-up and remote loads name it in the log,
// and goes on without asking for another preload file; the bank stays as it
// was, and the members after it still load.
TEST(ShowfileLoad, AMissingPreloadIsReportedWithoutAskingForAFile)
{
    qel_test_program p;
    const std::filesystem::path show = p.dir() / "tour.qelshowfile";
    const std::string gone = (p.dir() / "gone.qelpreload").string();
    qel_write_text_file(p.dir() / "tour.qes", "<QelvarothSet_V2_0/>");
    qel_write_text_file(show, "<qel_showfile qel_showfile=\"1918\"><showfilemembers setfile=\"" +
                                  (p.dir() / "tour.qes").string() + "\" preloadfile=\"" + gone +
                                  "\" playlistfile=\"\" keystonefile=\"\" midifile=\"\" dmxfile=\"\" "
                                  "keyboardfile=\"\"/></qel_showfile>");
    p.write_config(qel_test_program::quiet_settings());
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();
    ASSERT_NO_FATAL_FAILURE(load_showfile_through_the_menu(p, show));

    const char* const box = "Qelvaroth: Error";
    // The chooser's title is its message with a space after it.
    const char* const chooser = "Please Select a Preload File ";
    bool asked = false;
    EXPECT_TRUE(p.wait_for(
        [&] {
            asked = asked || p.window_viewable(chooser);
            return p.window_viewable(box) || asked;
        },
        ms(30000)))
        << p.output();
    EXPECT_FALSE(asked) << "the load stopped on a chooser\n" << p.output();
    EXPECT_TRUE(p.wait_for_output("Showfile member not found (Preload): " + gone, ms(10000))) << p.output();
    if (p.window_viewable(box)) {
        EXPECT_TRUE(p.send_keys(box, {"Return"}, [&] { return !p.window_viewable(box); }, ms(10000)));
    }
    // The set, before it, loaded: the title names its file.
    EXPECT_TRUE(p.wait_for([&] { return a_title_names(p, "tour.qes"); }, ms(30000))) << p.output();
    EXPECT_FALSE(p.window_viewable(chooser));
    EXPECT_EQ(p.stop(), 0) << p.output();
}

// A file that is XML but no showfile loads nothing and says so, as one that
// cannot be read does, naming the file and what it lacks: in a box when it
// is opened through File > Showfile > Load Showfile, in the remote log for
// another machine's command, in the log at start-up. Before it, the remote
// commands that name no file tell that this is why they were refused.
TEST(ShowfileLoad, AShowfileThatLacksItsElementsIsAnsweredAsAnUnreadableOne)
{
    enum class way { menu, osc, start };
    const struct {
        const char* how;
        way by;
        const char* text;
        const char* lacks;
    } rows[] = {
        {"through the menu", way::menu, "<QelvarothSet_V2_0><showfilemembers setfile=\"x.qes\"/></QelvarothSet_V2_0>",
         "no \"qel_showfile\" root element"},
        {"by OSC load_showfile", way::osc, "<qel_showfile qel_showfile=\"1918\"/>",
         "no \"showfilemembers\" in its \"qel_showfile\""},
        {"at start-up", way::start, "<qel_showfile qel_showfile=\"1918\"><members/></qel_showfile>",
         "no \"showfilemembers\" in its \"qel_showfile\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        qel_test_osc_ports ports;
        ASSERT_TRUE(ports.ok());
        qel_test_program p;
        const std::filesystem::path show = p.dir() / "lacking.qelshowfile";
        qel_write_text_file(show, row.text);
        const std::string why = std::string("not a showfile (") + row.lacks + ")";
        auto settings = qel_test_osc_settings(ports, false, false);
        if (row.by == way::osc)
            settings.push_back({"/osc/", "allow_remote_file_load", "1"});
        if (row.by == way::start)
            settings.push_back({"/windows/misc/", "defaultshowfile", show.string()});
        p.write_config(settings);
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();

        if (row.by == way::menu) {
            ASSERT_NO_FATAL_FAILURE(load_showfile_through_the_menu(p, show));
            const char* const box = "Qelvaroth: Error";
            EXPECT_TRUE(p.wait_for_viewable(box, ms(30000))) << "no box answered the load\n" << p.output();
            EXPECT_TRUE(p.wait_for_output("Could not read showfile " + show.string() + ": " + why, ms(10000)))
                << p.output();
            if (p.window_viewable(box)) {
                EXPECT_TRUE(p.send_keys(box, {"Return"}, [&] { return !p.window_viewable(box); }, ms(10000)));
            }
        } else if (row.by == way::osc) {
            // Sent again until the program listens: within the remote log's
            // interval a command refused once, or told once, tells nothing.
            const auto heard_after = [&](const char* address, const std::string& path, const std::string& line) {
                for (int i = 0; i < 20; ++i) {
                    if (!qel_oscsend("127.0.0.1", ports.receive, address, "s", {path}))
                        return false;
                    if (p.wait_for_output(line, ms(3000)))
                        return true;
                }
                return false;
            };
            const char* const absent = "ignored (the file does not exist or is not a regular file)";
            const std::string gone_show = (p.dir() / "gone.qelshowfile").string();
            const std::string gone_keystone = (p.dir() / "gone.qelkeystone2").string();
            EXPECT_TRUE(heard_after("/qel/master/load_showfile", gone_show,
                                    "OSC: load_showfile of \"" + gone_show + "\" " + absent))
                << p.output();
            EXPECT_TRUE(heard_after("/qel/master/load_keystonefile", gone_keystone,
                                    "OSC: load_keystonefile of \"" + gone_keystone + "\" " + absent))
                << p.output();
            EXPECT_TRUE(heard_after("/qel/master/load_showfile", show.string(),
                                    "OSC load_showfile: showfile " + show.string() + " could not be read: " + why))
                << p.output();
        } else {
            EXPECT_TRUE(p.wait_for_output("showfile " + show.string() + " could not be read: " + why, ms(60000)))
                << p.output();
        }
        EXPECT_EQ(p.stop(), 0) << p.output();
    }
}

// Edit Showfile and Create Showfile on a disk that has filled: each save a
// person asked for is answered in one box that names the file and the
// reason, also in a run that has used up its error reports, and the file
// there stays as it was.
TEST(ShowfileSave, AShowfileThatCannotBeWrittenIsAnsweredWithTheReasonPastTheReportLimit)
{
    qel_test_program p;
    ASSERT_TRUE(p.use_run_folder_copy());
    qel_test_small_disk disk(p.dir() / "full", "1m");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.error();
    // Eleven effect packs without a shader: the start uses up the run's
    // error reports, all in one box.
    for (int i = 1; i <= 11; ++i)
        qel_write_text_file(p.dir() / "effects" / ("broken" + std::to_string(i) + ".zip"), "no zip");
    const std::filesystem::path showfile = p.dir() / "full" / "sf1.qelshowfile";
    const std::string before = "<qel_showfile qel_showfile=\"1918\"><showfilemembers setfile=\"a.qes\" preloadfile=\"\" "
                               "playlistfile=\"\" keystonefile=\"\" midifile=\"\" dmxfile=\"\" keyboardfile=\"\"/>"
                               "</qel_showfile>\n";
    qel_write_text_file(showfile, before);
    p.write_config(qel_test_program::quiet_settings());
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable("Qelvaroth: Error", ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_output("reported 10 errors, stop reporting now", ms(10000))) << p.output();
    ASSERT_TRUE(p.send_keys("Qelvaroth: Error", {"Return"}, [&] { return !p.window_viewable("Qelvaroth: Error"); }));
    ASSERT_TRUE(disk.fill());

    const char* const dialog = "Showfile Dialog";
    const char* const nothing_saved = "Qelvaroth: Nothing saved";
    const std::string full = std::strerror(ENOSPC);
    // F10 opens the menu bar on File; the Showfile submenu is its fourth
    // entry, Right opens it on "Load Showfile".
    struct row {
        const char* entry;
        std::vector<std::string> keys;
        std::filesystem::path file;
    };
    const row rows[] = {
        {"Edit Showfile", {"F10", "Down", "Down", "Down", "Down", "Right", "Down", "Return"}, showfile},
        {"Create Showfile", {"F10", "Down", "Down", "Down", "Down", "Right", "Down", "Down", "Return"},
         p.dir() / "full" / "sf2.qelshowfile"},
    };
    // One try of a row. `mistyped` is set when no answer came and nothing
    // tried the row's file: the file chooser took some other name, and the
    // row is tried again.
    const auto try_row = [&](const row& r, bool& mistyped) {
        const size_t from = p.output().size();
        const bool editing = r.file == showfile;
        const char* const chooser = editing ? "Load Showfile" : "Save Showfile As ...";
        const auto name_the_file = [&] {
            // A busy chooser may still take Return for something else: the
            // name is given again, as a person would.
            ASSERT_TRUE(p.wait_for_viewable(chooser, ms(30000))) << p.output();
            p.wait_for([] { return false; }, ms(500));
            bool closed = false;
            for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
                ASSERT_TRUE(p.enter_path(r.file)) << p.output();
                p.x_command("timeout 10 xdotool key Return");
                closed = p.wait_until_not_viewable(chooser, ms(15000));
            }
            ASSERT_TRUE(closed) << p.output();
        };
        // The one line that answers the save: the file and the reason.
        const auto answered = [&] {
            const std::string out = p.output();
            for (size_t at = out.find("Nothing was saved: "); at != std::string::npos;
                 at = out.find("Nothing was saved: ", at + 1)) {
                const std::string line = out.substr(at, out.find('\n', at) - at);
                if (line.find(r.file.string()) != std::string::npos && line.find(full) != std::string::npos)
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(p.send_keys(qel_main_window_title, r.keys,
                                [&] { return p.window_viewable(editing ? chooser : dialog); }, ms(30000)))
            << p.output();
        if (editing) {
            ASSERT_NO_FATAL_FAILURE(name_the_file());
        }
        // A field changed, then OK.
        ASSERT_TRUE(p.wait_for_viewable(dialog, ms(30000))) << p.output();
        ASSERT_TRUE(p.send_keys(dialog, {"End", "b", "shift+Tab", "shift+Tab", "Return"}, [&] { return !p.window_viewable(dialog); }));
        if (!editing) {
            ASSERT_NO_FATAL_FAILURE(name_the_file());
        }
        if (!p.wait_for_viewable(nothing_saved, ms(30000))) {
            // A save of the file that failed is always answered in a box.
            const bool tried = p.output().find(r.file.string(), from) != std::string::npos;
            ASSERT_FALSE(tried) << "the failed save was logged but not answered in a box\n" << p.output();
            mistyped = true;
            return;
        }
        EXPECT_TRUE(p.wait_for(answered, ms(10000))) << p.output();
        ASSERT_TRUE(p.send_keys(nothing_saved, {"Return"}, [&] { return !p.window_viewable(nothing_saved); }));
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.entry);
        bool mistyped = true;
        for (int attempt = 0; attempt < 3 && mistyped; ++attempt) {
            mistyped = false;
            try_row(r, mistyped);
            if (HasFatalFailure())
                return;
        }
        ASSERT_FALSE(mistyped) << "the file chooser never took the name\n" << p.output();
    }
    EXPECT_EQ(qel_read_text_file(showfile), before);
    EXPECT_FALSE(std::filesystem::exists(p.dir() / "full" / "sf2.qelshowfile"));
    EXPECT_EQ(p.stop(), 0);
}
