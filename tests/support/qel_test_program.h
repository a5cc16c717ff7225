// Runs the real program for whole-program tests: in a fresh temporary working
// folder, on an X display of its own, with an optional configuration written
// beforehand, waits for conditions with a bound, stops it and hands back its
// files and output.
#pragma once
#include "support/qel_test_display.h"
#include "support/qel_test_fs.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <tuple>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

// Whether QEL_TEST_WINDOW_MANAGER asks for openbox.
bool qel_test_window_manager_wanted();

class qel_test_program {
public:
    using ms = std::chrono::milliseconds;
    // (path, key, value) triples for "config/config.xml".
    using setting = std::tuple<std::string, std::string, std::string>;

    qel_test_program();
    // Kills the program when still running, then ends its display. A
    // sanitizer report in the output of any of its runs fails the test and
    // is shown.
    ~qel_test_program();
    qel_test_program(const qel_test_program&) = delete;
    qel_test_program& operator=(const qel_test_program&) = delete;

    // The usual settings for tests: no splash picture, no output window
    // surprises. Call before start.
    void write_config(const std::vector<setting>& settings);
    // Settings every test wants: no 5-second splash wait.
    static std::vector<setting> quiet_settings();
    // quiet_settings with the main window at (100, 100), 1200 x 800, and no
    // output window: what the tests that work in the editor start with.
    static std::vector<setting> editor_settings();
    // quiet_settings with the main window at (0, 0), 1200 x 800, and the
    // output window shown beside it at (1300, 100), 320 x 240: what the
    // tests that read the output picture from the screen start with.
    static std::vector<setting> output_window_settings();

    // Runs the program as another user (root ignores file permissions, so
    // tests of unreadable or read-only files need one). Call before start;
    // the working folder must be open to that user.
    void run_as(uid_t uid, gid_t gid)
    {
        run_uid_ = uid;
        run_gid_ = gid;
    }

    // Runs the program under a window manager (openbox) on its display, as
    // on a desktop. Call before the first start. The environment variable
    // QEL_TEST_WINDOW_MANAGER=openbox switches it on for every program a
    // test starts, so a whole group of tests can run once without and once
    // with a window manager.
    void use_window_manager(bool on = true) { window_manager_ = on; }
    bool window_manager() const { return window_manager_; }

    // Extra environment variables for the program ("NAME=value").
    void add_env(const std::string& assignment) { env_.push_back(assignment); }

    // Runs a copy of the program from "bin/" in the working folder, so a
    // test can put files beside it (the splash picture). Only the layer and
    // wipe mode tables are copied with it. Call before start.
    bool use_program_copy();
    std::filesystem::path program_dir() const { return program_.parent_path(); }
    // use_program_copy with the interface atlas ("skin") beside the copy and
    // an empty "effects" folder there: the program meets only the effect
    // packs the test puts in it.
    bool use_program_copy_with_skin();
    // Copies effect packs of the run folder into that "effects" folder: the
    // named ones and every "sys_" pack, which the program uses itself.
    bool copy_run_effects(const std::vector<std::string>& names);
    // Runs a copy of the whole run folder (program, data, clips, default
    // show and preloads, but nothing a run left there) laid into the working
    // folder, which is then the program's folder too: a fresh install as a
    // new user meets it. Call before start.
    bool use_run_folder_copy();
    // Runs another build of the program (a probe that is the program with
    // additions). Call before start.
    void use_program(const std::filesystem::path& program) { program_ = program; }

    // Starts the program; the first start brings up its display and waits
    // until that answers. Later starts (a restart) reuse the display.
    bool start();
    bool running();
    // Polls cond every 50 ms until it holds or the timeout passes.
    bool wait_for(const std::function<bool()>& cond, ms timeout);
    bool wait_for_file(const std::string& rel, ms timeout);
    // The program's display (":N") and every top-level window title on it.
    const std::string& display() const { return display_.name(); }
    std::vector<std::string> window_titles();
    // Runs a shell command with DISPLAY set to the program's display (xdotool,
    // xwininfo, xwd); returns what it printed on stdout.
    std::string x_command(const std::string& cmd);
    // Types text (no single quotes) into the focused window with xdotool,
    // delay_ms between keys, slower in the builds whose programs run slower
    // (a busy text field drops keys typed faster than it takes them).
    // False when xdotool failed or took too long.
    bool type_text(const std::string& text, int delay_ms = 20);
    // Pastes text into the focused field in one piece (Ctrl+V from a
    // clipboard this test owns); false when the field never took it.
    bool paste_text(const std::string& text);
    // Gives a file chooser a path as a person who copied it would: "/" opens
    // the open chooser's location field (or lands in the field that shows),
    // the field's text is selected and the path pasted over it. A typed path
    // can come out garbled: the chooser's completion inserts its guess
    // between typed keys. The caller confirms (Return).
    bool enter_path(const std::filesystem::path& path);

    // A top-level window whose title is exactly this, seen by xwininfo.
    bool wait_for_window(const std::string& title, ms timeout);
    bool has_window(const std::string& title);
    // The X id ("0x...") of this program's window with exactly this title;
    // empty when there is none.
    std::string window_id(const std::string& title);
    // Whether that window is shown on screen (mapped, with its ancestors).
    bool window_viewable(const std::string& title);
    // Waits until that window is shown on screen, or is gone from it.
    bool wait_for_viewable(const std::string& title, ms timeout);
    bool wait_until_not_viewable(const std::string& title, ms timeout);
    // A window manager's close request (WM_DELETE_WINDOW) to that window.
    bool request_close(const std::string& title);
    // Position (absolute) and size of that window; false when there is none.
    struct geometry { int x = 0, y = 0, width = 0, height = 0; };
    bool window_geometry(const std::string& title, geometry& out);
    // Where that window's outer edge is: its position less the decorations a
    // window manager put around it (none without one). The program places
    // this corner.
    bool window_outer_origin(const std::string& title, int& x, int& y);
    // The size of the largest window inside that one (the GL canvas of a
    // window with a menu bar); false when it has none.
    bool largest_child_size(const std::string& title, int& width, int& height);
    // Whether one of this program's windows of exactly that size is shown.
    bool window_of_size_viewable(int width, int height);
    // Moves or resizes that window as a window manager would (xdotool).
    bool move_window(const std::string& title, int x, int y);
    bool resize_window(const std::string& title, int width, int height);
    // Gives that window the focus and types the keys, one after the other
    // (xdotool key names: "ctrl+shift+l", "Tab", "Return"), then waits for
    // `done`.
    bool send_keys(const std::string& title, const std::vector<std::string>& keys,
                   const std::function<bool()>& done, ms timeout = ms(60000));
    // Keys that open a dialog (a shortcut, a walk through the menus),
    // pressed on the window titled `title` until the dialog titled `dialog`
    // shows. A key pressed while the window is still coming back from a
    // dialog closed just before is lost on a loaded machine; before each
    // new try, Escape closes a menu a lost walk may have left open.
    bool open_dialog_by_keys(const std::string& title, const std::vector<std::string>& keys,
                             const std::string& dialog, ms timeout = ms(60000));
    // File > Open Media (Ctrl+O) with the path typed into the chooser's
    // location field; true once the chooser has closed.
    bool open_media(const std::filesystem::path& path);
    // Waits for the program's output (stdout and stderr) to contain text.
    bool wait_for_output(const std::string& text, ms timeout);

    // SIGTERM, then SIGKILL after the timeout. Returns the exit status
    // (128 + signal when killed), or nullopt when it never ran.
    std::optional<int> stop(ms timeout = ms(60000));
    // Waits for the program to end by itself.
    std::optional<int> wait_exit(ms timeout);

    const std::filesystem::path& dir() const { return work_.path(); }
    pid_t pid() const { return pid_; }
    std::string read(const std::string& rel) const { return qel_read_text_file(work_.path() / rel); }
    std::string output() const;

private:
    // (window id, title) of every window on the display.
    std::vector<std::pair<std::string, std::string>> windows_with_titles();
    bool owns_window(const std::string& id);
    // Fails the test on a sanitizer report in the last run's output, once
    // per run.
    void check_output();

    qel_test_display display_;
    qel_temp_dir work_;
    qel_temp_dir logs_;
    std::vector<std::string> env_;
    std::filesystem::path program_ = QEL_PROGRAM_PATH;
    uid_t run_uid_ = static_cast<uid_t>(-1);
    gid_t run_gid_ = static_cast<gid_t>(-1);
    pid_t pid_ = -1;
    std::optional<int> status_;
    bool output_checked_ = false;
    bool window_manager_ = qel_test_window_manager_wanted();
};

// The main window's title with no branding and no current file.
inline const char* const qel_main_window_title = "Qelvaroth Beta Version 4.2.18  Build 1918  ";

// The element at path ("/osc/broadcast/") below a parsed config.xml's base
// element, or null.
const TiXmlElement* qel_config_element(const TiXmlDocument& doc, const std::string& path);
// The attribute at path/key of a saved config.xml text; empty when missing.
std::string qel_config_value(const std::string& xml, const std::string& path, const std::string& key);

// File > Exit (Ctrl+X) and Yes in "Confirm Shutdown", as a person quits;
// fails the test (fatally) unless the program then ends with status 0.
void qel_test_exit_with_yes(qel_test_program& p);

// How many times `what` occurs in `text` (a program's output), not
// overlapping.
size_t qel_occurrences(const std::string& text, const std::string& what);
