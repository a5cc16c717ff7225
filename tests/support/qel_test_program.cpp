/*
 * Starts the program under test on an X display of its own, drives it with keys and window
 * requests, and reads back its windows, output and exit status. A test first writes a
 * configuration or picks a program copy, then calls start(), which forks the child with its output
 * going to a log file. Window methods ask the X command line tools through x_command and find
 * windows by title. The process id and the stored exit status tie the rest together: running()
 * collects the status once, and the waiting, stopping and destroying code relies on it.
 */
#include "support/qel_test_program.h"

#include "support/qel_test_sanitizer.h"
#include "support/qel_test_time.h"
#include "support/qel_test_x11.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {
// Walks down from base and creates the elements that are missing, so settings with a common path
// end up on one element. Empty parts are skipped: "/windows/main/" leads to windows, then main.
TiXmlElement* child_path(TiXmlElement* base, const std::string& path)
{
    TiXmlElement* e = base;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty()) {
            TiXmlElement* next = e->FirstChildElement(part.c_str());
            // TinyXML inserts a copy of the element it is given, so the walk must go on with the
            // returned pointer and not with the temporary.
            if (!next)
                next = e->InsertEndChild(TiXmlElement(part.c_str()))->ToElement();
            e = next;
        }
        start = end + 1;
    }
    return e;
}
}

size_t qel_occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // Goes on behind each match, so overlapping ones are not counted: "aa" occurs twice in "aaaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

const TiXmlElement* qel_config_element(const TiXmlDocument& doc, const std::string& path)
{
    const TiXmlElement* root = doc.FirstChildElement("QelvarothConfiguration20");
    const TiXmlElement* e = root ? root->FirstChildElement("Configuration0") : nullptr;
    std::string part;
    // The added slash ends the last part, so "/windows/main" and "/windows/main/" lead to the same
    // element. Once a part is missing, e stays null through the remaining ones.
    for (char c : path + "/") {
        if (c != '/') {
            part += c;
            continue;
        }
        if (!part.empty() && e)
            e = e->FirstChildElement(part.c_str());
        part.clear();
    }
    return e;
}

std::string qel_config_value(const std::string& xml, const std::string& path, const std::string& key)
{
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    const TiXmlElement* e = qel_config_element(doc, path);
    const char* v = e ? e->Attribute(key.c_str()) : nullptr;
    // A missing element, a missing attribute and an empty value all give "". The text belongs to
    // doc, so it is copied into the returned string before doc goes.
    return v ? v : "";
}

// Quits as a user would: Ctrl+X in the main window, then Return in the confirmation box. The
// second step waits for the process to end rather than for the box to close, since running() is
// also what collects the status that wait_exit then returns.
void qel_test_exit_with_yes(qel_test_program& p)
{
    using ms = std::chrono::milliseconds;
    const char* const confirm_title = "Qelvaroth: Confirm Shutdown";
    std::string main;
    // The main window is known by the start of its title alone, so whatever follows that start may
    // vary.
    for (const std::string& t : p.window_titles())
        if (t.rfind("Qelvaroth Beta", 0) == 0)
            main = t;
    ASSERT_FALSE(main.empty()) << p.output();
    ASSERT_TRUE(p.send_keys(main, {"ctrl+x"}, [&] { return p.window_viewable(confirm_title); }, ms(30000)))
        << p.output();
    ASSERT_TRUE(p.send_keys(confirm_title, {"Return"}, [&] { return !p.running(); }, ms(60000))) << p.output();
    const auto status = p.wait_exit(ms(1000));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

bool qel_test_window_manager_wanted()
{
    // An unset variable and any value other than "openbox" both mean no window manager.
    const char* wm = std::getenv("QEL_TEST_WINDOW_MANAGER");
    return wm && std::string(wm) == "openbox";
}

qel_test_program::qel_test_program() = default;

qel_test_program::~qel_test_program()
{
    // A stored status means the child was already collected, and its process id may by now belong
    // to another process, so it must not be signalled. Otherwise waitpid makes sure the child has
    // ended before its output is checked.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        int st = 0;
        waitpid(pid_, &st, 0);
    }
    check_output();
}

void qel_test_program::check_output()
{
    // Looks at the output once per run; start() and the destructor both call this. With no process
    // started there is nothing to read.
    if (pid_ <= 0 || output_checked_)
        return;
    output_checked_ = true;
    qel_fail_on_sanitizer_report(output(), "the program");
}

std::vector<qel_test_program::setting> qel_test_program::quiet_settings()
{
    // No default show either: a test's program starts with an empty set.
    return {{"/windows/misc/", "showsplash", "0"}, {"/windows/defaultset/", "type", "0"}};
}

std::vector<qel_test_program::setting> qel_test_program::editor_settings()
{
    auto settings = quiet_settings();
    settings.push_back({"/windows/main/", "posX", "100"});
    settings.push_back({"/windows/main/", "posY", "100"});
    settings.push_back({"/windows/main/", "sizeX", "1200"});
    settings.push_back({"/windows/main/", "sizeY", "800"});
    settings.push_back({"/windows/out/", "showoutwin", "0"});
    return settings;
}

// Puts the two windows side by side: the main window spans x 0 to 1199 and the output window
// starts at 1300, so neither covers the other.
std::vector<qel_test_program::setting> qel_test_program::output_window_settings()
{
    auto settings = quiet_settings();
    settings.push_back({"/windows/main/", "posX", "0"});
    settings.push_back({"/windows/main/", "posY", "0"});
    settings.push_back({"/windows/main/", "sizeX", "1200"});
    settings.push_back({"/windows/main/", "sizeY", "800"});
    settings.push_back({"/windows/out/", "showoutwin", "1"});
    settings.push_back({"/windows/out/", "posX", "1300"});
    settings.push_back({"/windows/out/", "posY", "100"});
    settings.push_back({"/windows/out/", "sizeX", "320"});
    settings.push_back({"/windows/out/", "sizeY", "240"});
    return settings;
}

// Sends Ctrl+O, waits for the chooser, fills in the path and confirms it with Return. The wait on
// a condition that is never true serves as a pause before the path is entered. True means the
// chooser has closed, not that the file has loaded.
bool qel_test_program::open_media(const std::filesystem::path& path)
{
    const char* const chooser = "Open Media";
    if (!send_keys(qel_main_window_title, {"ctrl+o"}, [&] { return window_viewable(chooser); }, ms(30000)))
        return false;
    // No Ctrl+L: it toggles the location entry, which the chooser remembers
    // as shown from its last opening; enter_path's "/" opens it either way.
    wait_for([] { return false; }, ms(500));
    if (!enter_path(path))
        return false;
    return send_keys(chooser, {"Return"}, [&] { return !window_viewable(chooser); }, ms(30000));
}

// Has to run before start(), whose child uses the work folder as its current folder. The whole
// file is written anew, so settings from an earlier call are gone.
void qel_test_program::write_config(const std::vector<setting>& settings)
{
    TiXmlDocument doc;
    doc.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", "no"));
    TiXmlElement* root = doc.InsertEndChild(TiXmlElement("QelvarothConfiguration20"))->ToElement();
    TiXmlElement* base = root->InsertEndChild(TiXmlElement("Configuration0"))->ToElement();
    // Setting an attribute again replaces its value, so in a list with duplicates the last one
    // wins. A test can therefore append to quiet_settings() to override it.
    for (const auto& [path, key, value] : settings)
        child_path(base, path)->SetAttribute(key.c_str(), value.c_str());
    std::filesystem::create_directories(work_.path() / "config");
    doc.SaveFile((work_.path() / "config" / "config.xml").string().c_str());
}

bool qel_test_program::use_program_copy()
{
    std::error_code ec;
    std::filesystem::path bin = work_.path() / "bin";
    std::filesystem::create_directories(bin, ec);
    std::filesystem::copy_file(QEL_PROGRAM_PATH, bin / "qelvaroth", std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        return false;
    // The layer and wipe mode tables belong to every install; without them
    // the program reports a broken install, which only some tests are about.
    const std::filesystem::path modes = std::filesystem::path(QEL_PROGRAM_PATH).parent_path() / "layer-wipe-track";
    std::filesystem::copy(modes, bin / "layer-wipe-track", std::filesystem::copy_options::recursive, ec);
    if (ec)
        return false;
    // Set after both copies have succeeded, so a failure leaves the earlier program path in place.
    program_ = bin / "qelvaroth";
    return true;
}

bool qel_test_program::use_program_copy_with_skin()
{
    if (!use_program_copy())
        return false;
    std::error_code ec;
    const std::filesystem::path run = std::filesystem::path(QEL_PROGRAM_PATH).parent_path();
    std::filesystem::copy(run / "skin", program_dir() / "skin", std::filesystem::copy_options::recursive, ec);
    if (ec)
        return false;
    // The effects folder starts empty; copy_run_effects puts files into it and so has to come
    // after this method.
    std::filesystem::create_directories(program_dir() / "effects", ec);
    return !ec;
}

bool qel_test_program::copy_run_effects(const std::vector<std::string>& names)
{
    std::error_code ec;
    const std::filesystem::path run = std::filesystem::path(QEL_PROGRAM_PATH).parent_path();
    const std::filesystem::path effects = program_dir() / "effects";
    for (const auto& e : std::filesystem::directory_iterator(run / "effects", ec)) {
        const std::string name = e.path().filename().string();
        // Names that start with "sys_" are copied whether asked for or not. copy_file reports an
        // error when the target exists, so a second call into the same folder fails.
        if (name.rfind("sys_", 0) == 0 || std::find(names.begin(), names.end(), name) != names.end()) {
            std::filesystem::copy_file(e.path(), effects / name, ec);
            if (ec)
                return false;
        }
    }
    // Covers a source folder that could not be opened: the loop then has no rounds and leaves its
    // error in ec.
    return !ec;
}

// Unlike the other copies, this one fills the work folder itself, so the program's own folder and
// its current folder are the same.
bool qel_test_program::use_run_folder_copy()
{
    std::error_code ec;
    const std::filesystem::path run = std::filesystem::path(QEL_PROGRAM_PATH).parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(run, ec)) {
        const std::string name = entry.path().filename().string();
        // What a run of the program left behind (its settings, the last set)
        // is no part of an install.
        if (name.empty() || name[0] == '.' || name == "config")
            continue;
        std::filesystem::copy(entry.path(), work_.path() / name,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                              ec);
        if (ec)
            return false;
    }
    // An unreadable run folder ends the loop at once and shows up here.
    if (ec)
        return false;
    // The run folder's default preload is the user's and every quit writes it
    // back; a fresh install has the shipped one.
    const std::filesystem::path shipped = std::filesystem::path(QEL_SOURCE_DIR) / "data" / "preload";
    // Lays the shipped files over the copied ones, replacing those of the same name. Without a
    // shipped folder the run folder's preload stays as copied.
    if (std::filesystem::is_directory(shipped, ec)) {
        std::filesystem::copy(shipped, work_.path() / "preload",
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                              ec);
        if (ec)
            return false;
    }
    program_ = work_.path() / std::filesystem::path(QEL_PROGRAM_PATH).filename();
    return std::filesystem::exists(program_);
}

bool qel_test_program::start()
{
    // The display outlives a single run: a restart finds it running and keeps it along with its
    // window manager.
    if (!display_.running()) {
        if (!display_.start()) {
            ADD_FAILURE() << "no display for the program: " << display_.error();
            return false;
        }
        if (window_manager_ && !display_.start_window_manager()) {
            ADD_FAILURE() << "no window manager on the program's display: " << display_.error();
            return false;
        }
    }
    std::string out = (logs_.path() / "output.txt").string();
    std::vector<std::string> env;
    // The tests' own DISPLAY is left out, so the child sees just the one added below.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0)
            env.push_back(*e);
    env.push_back("DISPLAY=" + display_.name());
    for (const auto& a : env_)
        env.push_back(a);
    // These pointers lead into the strings of env, which must not change from here on. The lists
    // are built before the fork because a child forked from a process with threads may safely do
    // very little before exec, and allocating memory is not part of it.
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string program = program_.string();

    // The output file is started afresh below: a restart reads the last
    // run's first.
    check_output();
    // Clears what is known of the last run; with an old status kept, running() would report the
    // new child as ended.
    output_checked_ = false;
    status_.reset();
    pid_ = fork();
    if (pid_ < 0)
        return false;
    if (pid_ == 0) {
        // The child reports its own failures as exit codes: 126 for the work folder, 125 for the
        // change of user, 127 for the exec. They reach wait_exit() like codes of the program.
        if (chdir(work_.path().c_str()) != 0)
            _exit(126);
        // Opened before the change of user, so the log folder need not be writable for the other
        // user.
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, 0);
        // The value -1 means no other user was asked for. Groups go first and the user last,
        // because after setuid the process no longer has the right to change its groups.
        if (run_uid_ != static_cast<uid_t>(-1)) {
            if (setgroups(0, nullptr) != 0 || setgid(run_gid_) != 0 || setuid(run_uid_) != 0)
                _exit(125);
        }
        char* argv[] = {program.data(), nullptr};
        execve(program.c_str(), argv, envp.data());
        // _exit skips the exit handlers and stdio buffers inherited from the test process, which
        // must run and be flushed there alone.
        _exit(127);
    }
    // True says that the fork worked; a program that could not be executed shows later as exit
    // code 127.
    return true;
}

bool qel_test_program::running()
{
    if (pid_ <= 0 || status_)
        return false;
    // Does not block, and collects the child when it has ended. A second waitpid on a collected
    // child would fail, which is why the status is stored and tested first.
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        // A death by signal becomes 128 plus its number, as in a shell: SIGKILL, signal 9, gives
        // 137.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

bool qel_test_program::wait_for(const std::function<bool()>& cond, ms timeout)
{
    return qel_test_wait_for(cond, timeout);
}

bool qel_test_program::wait_for_file(const std::string& rel, ms timeout)
{
    return wait_for([&] { return std::filesystem::exists(work_.path() / rel); }, timeout);
}

// Runs a shell command on the program's display and blocks until it ends. The exit status is
// dropped, so callers that need it append "&& echo ok" and compare the output. A shell that cannot
// be started gives empty text, which those callers read as failure.
std::string qel_test_program::x_command(const std::string& cmd)
{
    std::string text;
    FILE* p = popen(("export DISPLAY=" + display_.name() + "; " + cmd).c_str(), "r");
    if (!p)
        return text;
    std::array<char, 65536> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        text.append(buf.data(), n);
    pclose(p);
    return text;
}

bool qel_test_program::type_text(const std::string& text, int delay_ms)
{
    // The time limit and the delay between keys grow together: at scale 3 the limit is 60 seconds
    // and a delay of 10 ms becomes 30.
    const int scale = qel_test_time_scale();
    return x_command("timeout " + std::to_string(20 * scale) + " xdotool type --delay " +
                     std::to_string(delay_ms * scale) + " '" + text + "' >/dev/null 2>&1 && echo ok") == "ok\n";
}

bool qel_test_program::paste_text(const std::string& text)
{
    // qel_x_paste gets the key press as a callback. The keys go to whatever has the focus, so the
    // target field must have it already.
    return qel_x_paste(
        display_.name(), text, [this] { x_command("timeout 10 xdotool key ctrl+v"); }, 10000 * qel_test_time_scale());
}

bool qel_test_program::enter_path(const std::filesystem::path& path)
{
    // The slash opens the chooser's location entry and Ctrl+A selects what it holds, so the pasted
    // path replaces it.
    x_command("timeout 10 xdotool key slash ctrl+a");
    return paste_text(path.string());
}

std::vector<std::pair<std::string, std::string>> qel_test_program::windows_with_titles()
{
    std::vector<std::pair<std::string, std::string>> out;
    std::string text = x_command("xwininfo -root -tree 2>/dev/null");
    // Lines look like:  0x1c00007 "Title": ("name" "Class")  800x600+0+0  +0+0
    std::regex line_re("(0x[0-9a-f]+) \"((?:[^\"\\\\]|\\\\.)*)\":");
    // Windows without a name have no quoted title and do not match. Escaped quotes inside a title
    // are matched, but the backslashes stay in the returned text.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line_re); it != std::sregex_iterator(); ++it)
        out.emplace_back((*it)[1].str(), (*it)[2].str());
    return out;
}

// Lists hidden windows and those of other processes too; methods that need the program's own
// windows go through owns_window.
std::vector<std::string> qel_test_program::window_titles()
{
    std::vector<std::string> titles;
    for (const auto& w : windows_with_titles())
        titles.push_back(w.second);
    return titles;
}

bool qel_test_program::owns_window(const std::string& id)
{
    // The display is this program's alone, but a window that names no
    // process (a helper window of the toolkit) is still not one of its own.
    std::string prop = x_command("xprop -id " + id + " _NET_WM_PID 2>/dev/null");
    return prop.find("= " + std::to_string(pid_)) != std::string::npos;
}

std::string qel_test_program::window_id(const std::string& title)
{
    // A shown window wins over a hidden one of the same title (a box
    // answered before may linger unmapped).
    std::string hidden;
    for (const auto& [id, t] : windows_with_titles()) {
        // The title is compared first because the ownership test starts a shell command for every
        // window it is asked about.
        if (t != title || !owns_window(id))
            continue;
        if (qel_x_is_viewable(display(), id))
            return id;
        if (hidden.empty())
            hidden = id;
    }
    return hidden;
}

// True for a hidden window as well; window_viewable is the test for one that is shown.
bool qel_test_program::has_window(const std::string& title)
{
    return !window_id(title).empty();
}

bool qel_test_program::window_viewable(const std::string& title)
{
    // A toolkit may keep several X windows under one title (a hidden one
    // and the shown one): any of this program's shown ones counts.
    for (const auto& [id, t] : windows_with_titles())
        if (t == title && qel_x_is_viewable(display(), id) && owns_window(id))
            return true;
    return false;
}

bool qel_test_program::wait_for_viewable(const std::string& title, ms timeout)
{
    return wait_for([&] { return window_viewable(title); }, timeout);
}

// Also met at once by a window that never opened, so wait for it to appear before using this to
// see it close.
bool qel_test_program::wait_until_not_viewable(const std::string& title, ms timeout)
{
    return wait_for([&] { return !window_viewable(title); }, timeout);
}

bool qel_test_program::request_close(const std::string& title)
{
    std::string id = window_id(title);
    return !id.empty() && qel_x_request_close(display(), id);
}

// Gives the position and size of the window itself, without the frame of a window manager. The
// labels are read in turn, so on false some fields of out may already be filled.
bool qel_test_program::window_geometry(const std::string& title, geometry& out)
{
    std::string id = window_id(title);
    if (id.empty())
        return false;
    std::string text = x_command("xwininfo -id " + id + " 2>/dev/null");
    auto number = [&](const std::string& label, int& value) {
        size_t at = text.find(label);
        if (at == std::string::npos)
            return false;
        // atoi skips the blanks after the label and stops behind the number, so "Width: 800" gives
        // 800.
        value = std::atoi(text.c_str() + at + label.size());
        return true;
    };
    return number("Absolute upper-left X:", out.x) && number("Absolute upper-left Y:", out.y) &&
           number("Width:", out.width) && number("Height:", out.height);
}

bool qel_test_program::window_outer_origin(const std::string& title, int& x, int& y)
{
    geometry g;
    if (!window_geometry(title, g))
        return false;
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const std::string text = x_command("xprop -id " + window_id(title) + " _NET_FRAME_EXTENTS 2>/dev/null");
    std::smatch m;
    // Without a window manager the property is missing and both stay 0, so the outer origin equals
    // the window's own. With a frame 5 wide at the left and 30 high at the top, a window at
    // 105,130 has its origin at 100,100.
    int left = 0, top = 0;
    if (std::regex_search(text, m, std::regex("= (\\d+), (\\d+), (\\d+), (\\d+)"))) {
        left = std::stoi(m[1]);
        top = std::stoi(m[3]);
    }
    x = g.x - left;
    y = g.y - top;
    return true;
}

bool qel_test_program::largest_child_size(const std::string& title, int& width, int& height)
{
    const std::string id = window_id(title);
    if (id.empty())
        return false;
    // Child lines look like:  0x400015 (has no name): ()  1024x650+0+25  +101+145
    const std::string text = x_command("xwininfo -children -id " + id + " 2>/dev/null");
    std::regex size_re("\\)  (\\d+)x(\\d+)[+-]");
    width = height = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), size_re); it != std::sregex_iterator(); ++it) {
        const int w = std::stoi((*it)[1]), h = std::stoi((*it)[2]);
        // Compares areas, starting from 0, so a window without children ends with a width of 0 and
        // the method returns false.
        if (w * h > width * height) {
            width = w;
            height = h;
        }
    }
    return width > 0;
}

bool qel_test_program::window_of_size_viewable(int width, int height)
{
    // The blank in front and the plus behind make the match exact: " 800x600+" is found neither in
    // 1800x600 nor in 800x6000.
    const std::string size = " " + std::to_string(width) + "x" + std::to_string(height) + "+";
    std::string text = x_command("xwininfo -root -tree 2>/dev/null");
    // Takes whole lines rather than quoted titles, so windows without a name are found too.
    std::regex line_re("(0x[0-9a-f]+) [^\n]*");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line_re); it != std::sregex_iterator(); ++it) {
        const std::string line = (*it)[0].str();
        const std::string id = (*it)[1].str();
        if (line.find(size) != std::string::npos && qel_x_is_viewable(display(), id) && owns_window(id))
            return true;
    }
    return false;
}

bool qel_test_program::move_window(const std::string& title, int x, int y)
{
    std::string id = window_id(title);
    // True says that xdotool accepted the request; it does not wait for the window to arrive
    // there.
    return !id.empty() && x_command("timeout 10 xdotool windowmove " + id + " " + std::to_string(x) + " " +
                                    std::to_string(y) + " >/dev/null 2>&1 && echo ok") == "ok\n";
}

bool qel_test_program::resize_window(const std::string& title, int width, int height)
{
    std::string id = window_id(title);
    return !id.empty() && x_command("timeout 10 xdotool windowsize " + id + " " + std::to_string(width) + " " +
                                    std::to_string(height) + " >/dev/null 2>&1 && echo ok") == "ok\n";
}

// Gives the window the focus, types the keys in order and waits for done. False can mean that no
// such window exists, that xdotool failed, or that done did not come true in time, so the keys may
// have had an effect even then.
bool qel_test_program::send_keys(const std::string& title, const std::vector<std::string>& keys,
                                 const std::function<bool()>& done, ms timeout)
{
    std::string id = window_id(title);
    if (id.empty())
        return false;
    // Keys sent to a window directly (xdotool key --window) never reach the
    // buttons of an unfocused GTK dialog, and no window manager hands out the
    // focus: take it, then type through XTEST.
    std::string cmd = "timeout 10 xdotool windowfocus --sync " + id + " key --delay 40";
    for (const auto& key : keys)
        cmd += " " + key;
    cmd += " >/dev/null 2>&1 && echo ok";
    if (x_command(cmd) != "ok\n")
        return false;
    return wait_for(done, timeout);
}

// Tries the keys again until the dialog shows, for key presses that come too early to be taken.
// Every try waits up to 8 seconds, within the timeout for the whole.
bool qel_test_program::open_dialog_by_keys(const std::string& title, const std::vector<std::string>& keys,
                                           const std::string& dialog, ms timeout)
{
    bool first = true;
    return wait_for(
        [&] {
            // From the second try on, the dialog may have opened late, and sending the keys again
            // would disturb it. If it has not, two Escapes close what the last try may have left
            // open, such as a menu.
            if (!first) {
                if (window_viewable(dialog))
                    return true;
                x_command("timeout 10 xdotool key Escape Escape >/dev/null 2>&1");
            }
            first = false;
            return send_keys(title, keys, [&] { return window_viewable(dialog); }, ms(8000));
        },
        timeout);
}

bool qel_test_program::wait_for_window(const std::string& title, ms timeout)
{
    return wait_for([&] { return has_window(title); }, timeout);
}

bool qel_test_program::wait_for_output(const std::string& text, ms timeout)
{
    // Reads the whole log at every look, so text printed before the call counts as well.
    return wait_for([&] { return output().find(text) != std::string::npos; }, timeout);
}

std::optional<int> qel_test_program::wait_exit(ms timeout)
{
    if (pid_ <= 0)
        return std::nullopt;
    // The condition collects the status as a side effect. If the program is still running at the
    // end of the timeout, status_ is empty and so is the result.
    wait_for([&] { return !running(); }, timeout);
    return status_;
}

std::optional<int> qel_test_program::stop(ms timeout)
{
    if (pid_ <= 0)
        return std::nullopt;
    // SIGTERM gives the program the chance to end by itself; SIGKILL follows when the timeout
    // passes. The result tells them apart: 143 for a death by SIGTERM, 137 for SIGKILL, or the
    // program's own exit code. A program that had already ended returns its stored status.
    if (running()) {
        kill(pid_, SIGTERM);
        if (!wait_for([&] { return !running(); }, timeout)) {
            kill(pid_, SIGKILL);
            wait_for([&] { return !running(); }, ms(5000));
        }
    }
    return status_;
}

// Standard output and standard error together, in one file. It stays readable after the program
// has ended, until the next start() empties it.
std::string qel_test_program::output() const
{
    return qel_read_text_file(logs_.path() / "output.txt");
}
