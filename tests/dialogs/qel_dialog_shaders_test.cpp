// The shader management dialog: which rows a double click toggles and which
// it refuses, and the list of packs fetched from an update server (a python3
// HTTP server on this test's loopback address).
#include "dialogs/qel_dialog_downloading.h"
#include "dialogs/qel_dialog_shaders.h"
#include "dialogs/qel_shader_list_fetch.h"

#include "core/qel_configstore.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_log.h"
#include "support/qel_test_net.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>

namespace {

// One TCP connection attempt, closed again at once. The kernel completes the handshake for a
// listening socket without any accept(), so true means that something listens there, not that it
// will answer a request.
bool port_answers(const std::string& address, int port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// python3's HTTP server over a folder, for the life of the object.
class http_server {
public:
    // Starts the server as a child process and returns once it takes connections, or after 20
    // seconds without success. A failure is not reported from here, so a test asks port_answers()
    // before it relies on the server.
    explicit http_server(const std::filesystem::path& folder)
    {
        const qel_test_endpoint e = qel_test_free_port(false);
        address = e.address;
        port = e.port;
        pid_ = fork();
        if (pid_ == 0) {
            const std::string p = std::to_string(port);
            // Both streams are redirected between fork and exec, so the server's request lines
            // stay out of the test output.
            freopen("/dev/null", "w", stderr);
            freopen("/dev/null", "w", stdout);
            execlp("python3", "python3", "-m", "http.server", "--bind", address.c_str(), "--directory",
                   folder.c_str(), p.c_str(), static_cast<char*>(nullptr));
            // Reached only when execlp fails, since it does not return on success. _exit ends the
            // child without the parent's exit handlers and keeps it from running the rest of the
            // tests as a second copy.
            _exit(127);
        }
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!port_answers(address, port) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~http_server()
    {
        // After a failed fork pid_ is -1, and kill(-1) would signal every process this user may
        // signal. The waitpid collects the child, so no zombie is left behind.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string server_text() const { return address + ":" + std::to_string(port); }

    std::string address;
    int port = 0;

private:
    pid_t pid_ = -1;
};

// No event loop runs in these tests. The helpers hand events straight to the handlers, which have
// finished when ProcessEvent returns, and they call poll() where a timer would. Each message the
// dialogs log lands in log.lines, where the tests look for it.
class ShaderDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display for the toolkit";
        // The previous target is kept so that TearDown can put it back; log_set_ records that the
        // swap took place.
        old_log_ = wxLog::SetActiveTarget(&log);
        log_set_ = true;
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when there is no swap to undo. The old target
        // has to return before the log member is destroyed, or wxLog would keep a pointer to a
        // dead object.
        if (log_set_)
            wxLog::SetActiveTarget(old_log_);
        while (qel_configstore::use_count() > 0)
            qel_configstore::release();
    }

    static void activate(qel_dialog_shaders& d, long row)
    {
        wxListEvent e(wxEVT_LIST_ITEM_ACTIVATED, qel_dialog_shaders::id_list);
        e.m_itemIndex = row;
        e.SetEventObject(d.list);
        d.list->GetEventHandler()->ProcessEvent(e);
    }
    static void fill(qel_dialog_shaders& d, const std::vector<std::string>& names)
    {
        // ClearAll drops the columns together with the rows, so both columns are inserted again
        // before the names go in.
        d.list->ClearAll();
        d.list->InsertColumn(0, "Shader name");
        d.list->InsertColumn(1, "active/inactive/system");
        for (size_t i = 0; i < names.size(); ++i)
            d.list->InsertItem(static_cast<long>(i), wxString::FromUTF8(names[i]));
    }
    // Clicks "Update Shaders From"; the download window it opens (null when
    // none).
    static qel_dialog_downloading* click_update(qel_dialog_shaders& d, const std::string& server)
    {
        // Earlier download windows wait for idle time to be deleted.
        std::vector<wxWindow*> earlier(d.GetChildren().begin(), d.GetChildren().end());
        d.server->SetValue(wxString::FromUTF8(server));
        wxCommandEvent click(wxEVT_BUTTON, qel_dialog_shaders::id_update);
        click.SetEventObject(d.update_button);
        d.update_button->GetEventHandler()->ProcessEvent(click);
        // A child counts as the new window only if it was not among the children noted before the
        // click. Without that check a second update could return the finished window of the first.
        for (wxWindow* child : d.GetChildren())
            if (auto* down = dynamic_cast<qel_dialog_downloading*>(child);
                down && std::find(earlier.begin(), earlier.end(), child) == earlier.end())
                return down;
        return nullptr;
    }
    // Takes the fetch's progress into the window until it has ended (the
    // window's timer does this in the program); false when it does not end
    // within a minute.
    static bool wait_finished(qel_dialog_downloading& down)
    {
        // The limit only keeps a stuck fetch from hanging the test run. The steady clock is used
        // because changes to the system time do not move it.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!down.finished() && std::chrono::steady_clock::now() < give_up) {
            down.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return down.finished();
    }
    static std::vector<std::pair<std::string, std::string>> rows_of(qel_dialog_downloading& down)
    {
        std::vector<std::pair<std::string, std::string>> rows;
        for (long r = 0; r < down.list->GetItemCount(); ++r)
            rows.emplace_back(down.list->GetItemText(r, 0).utf8_string(), down.list->GetItemText(r, 1).utf8_string());
        return rows;
    }
    // Clicks "Update Shaders From", waits for the fetch and returns the rows
    // the download window listed (a window that failed is destroyed once
    // the toolkit is idle, which these tests never are).
    static std::vector<std::pair<std::string, std::string>> update(qel_dialog_shaders& d, const std::string& server)
    {
        // An empty result can mean no window, a failed fetch or an empty list, so the tests check
        // the log beside it.
        qel_dialog_downloading* down = click_update(d, server);
        if (!down)
            return {};
        EXPECT_TRUE(wait_finished(*down)) << "the fetch from " << server << " did not end";
        return rows_of(*down);
    }
    bool logged(const std::string& text) const
    {
        for (const std::string& l : log.lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }

    qel_temp_dir dir_;
    // Built after dir_, whose path it needs, and destroyed before it, as members go in reverse
    // order.
    qel_chdir_scope cwd_{dir_.path()};
    qel_capture_log log;
    wxLog* old_log_ = nullptr;
    bool log_set_ = false;
};

}  // namespace

TEST_F(ShaderDialog, HasItsTitleControlsAndDefaultServer)
{
    qel_dialog_shaders d(nullptr, wxID_ANY, "Shaders");
    // The constructor was given "Shaders", so this shows that the dialog sets its own title over
    // the one passed in.
    EXPECT_EQ(d.GetTitle(), "Shader Management");
    EXPECT_EQ(d.GetSize(), wxSize(900, 500));
    EXPECT_EQ(d.update_button->GetLabel(), "Update Shaders From");
    EXPECT_EQ(d.ok_button->GetId(), wxID_OK);
    EXPECT_EQ(d.cancel_button->GetId(), wxID_CANCEL);
    EXPECT_EQ(d.server->GetCount(), 1u);
    EXPECT_EQ(d.server->GetValue(), "localhost");
}

TEST_F(ShaderDialog, DoubleClickTogglesTheLeadingUnderscoreOfAllButSystemPacks)
{
    struct row {
        const char* name;
        const char* after_one;
        const char* after_two;
    };
    // A row whose after_one equals its name is one the dialog must refuse. "_ripple.fxpack" loses
    // its underscore and gets it back with the second double click, while "mysystem.fxpack" stays
    // as it is both times although it does not begin with "sys".
    const row table[] = {
        {"_ripple.fxpack", "ripple.fxpack", "_ripple.fxpack"},
        {"wave.fxpack", "_wave.fxpack", "wave.fxpack"},
        {"mysystem.fxpack", "mysystem.fxpack", "mysystem.fxpack"},
        {"sys_blur.fxpack", "sys_blur.fxpack", "sys_blur.fxpack"},
        {"0-No-Effect.fxpack", "0-No-Effect.fxpack", "0-No-Effect.fxpack"},
    };
    qel_dialog_shaders d(nullptr, wxID_ANY, "Shaders");
    std::vector<std::string> names;
    for (const row& r : table)
        names.push_back(r.name);
    fill(d, names);
    for (long i = 0; i < static_cast<long>(std::size(table)); ++i) {
        // Emptied for each row, so that a refusal logged for an earlier row cannot count for this
        // one.
        log.lines.clear();
        activate(d, i);
        EXPECT_EQ(d.list->GetItemText(i, 0).utf8_string(), table[i].after_one);
        const bool refused = std::string(table[i].name) == table[i].after_one;
        EXPECT_EQ(logged("Please do not delete or alter this system shader"), refused) << table[i].name;
        activate(d, i);
        EXPECT_EQ(d.list->GetItemText(i, 0).utf8_string(), table[i].after_two);
    }
}

TEST_F(ShaderDialog, UpdateListsTheServersPacksNewestFirst)
{
    // The middle line ends in "\r\n" to show that the carriage return does not become part of the
    // name. The last line of the file is expected as the first row.
    qel_write_text_file(dir_.path() / "fxpack.txt", "glow.fxpack\nripple.fxpack\r\nwave.fxpack\n");
    http_server server(dir_.path());
    ASSERT_TRUE(port_answers(server.address, server.port)) << "python3 http.server did not start";
    qel_dialog_shaders d(nullptr, wxID_ANY, "Shaders");
    const auto rows = update(d, server.server_text());
    const std::vector<std::pair<std::string, std::string>> want = {
        {"wave.fxpack", "fail: not implemented under linux"},
        {"ripple.fxpack", "fail: not implemented under linux"},
        {"glow.fxpack", "fail: not implemented under linux"},
    };
    EXPECT_EQ(rows, want);
    // The streamed text is evaluated only when the check fails, which means that the log has a
    // line, so front() is valid there.
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();

    // An empty list: no rows and nothing to say.
    qel_write_text_file(dir_.path() / "fxpack.txt", "");
    // The running server reads the file from disk for each request, so the rewritten list is
    // served without a restart.
    EXPECT_TRUE(update(d, server.server_text()).empty());
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
}

TEST_F(ShaderDialog, ServersThatFailAreReportedWithoutLongWaits)
{
    http_server server(dir_.path());  // serves no fxpack.txt
    ASSERT_TRUE(port_answers(server.address, server.port)) << "python3 http.server did not start";
    qel_dialog_shaders d(nullptr, wxID_ANY, "Shaders");
    EXPECT_TRUE(update(d, server.server_text()).empty());
    EXPECT_TRUE(logged("Downloading shaders from " + server.server_text() +
                       " failed: The remote file doesn't exist"));

    // A server that takes the connection and never answers.
    const qel_test_endpoint e = qel_test_free_port(false);
    // This socket listens but nothing ever calls accept() on it. The client's connection still
    // succeeds, its request goes unanswered, and the fetch has to give up by itself.
    const int mute = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(e.port));
    inet_pton(AF_INET, e.address.c_str(), &a.sin_addr);
    ASSERT_EQ(bind(mute, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(mute, 4), 0);
    // The failure logged for the first server would otherwise still be there when the log is
    // searched again.
    log.lines.clear();
    const auto start = std::chrono::steady_clock::now();
    const std::string text = e.address + ":" + std::to_string(e.port);
    EXPECT_TRUE(update(d, text).empty());
    const auto waited = std::chrono::steady_clock::now() - start;
    // Closed only after the fetch has ended. An earlier close would reset the connection and test
    // a different failure from silence.
    close(mute);
    EXPECT_LT(waited, std::chrono::seconds(15));
    // The reason after "failed: " is left open here. The conditional is needed because an empty
    // log is one way for this check to fail, and lines[0] would not exist then.
    EXPECT_TRUE(logged("Downloading shaders from " + text + " failed: ")) << (log.lines.empty() ? "" : log.lines[0]);

    log.lines.clear();
    // The port is not a number, so this failure comes from the address text and needs no server.
    EXPECT_TRUE(update(d, "127.0.0.1:notaport").empty());
    EXPECT_TRUE(logged("Downloading shaders from 127.0.0.1:notaport failed: Invalid value"));
}

// A server that takes connections and never answers, for the life of the
// object.
class mute_server {
public:
    mute_server()
    {
        const qel_test_endpoint e = qel_test_free_port(false);
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(e.port));
        inet_pton(AF_INET, e.address.c_str(), &a.sin_addr);
        // True only if both calls succeeded; listen is not tried after a failed bind. The test
        // asserts this before it uses the text.
        ok = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 4) == 0;
        text = e.address + ":" + std::to_string(e.port);
    }
    ~mute_server() { close(fd_); }
    bool ok = false;
    std::string text;

private:
    int fd_ = -1;
};

TEST_F(ShaderDialog, TheListIsFetchedBesideTheDialogAndCancelStopsIt)
{
    // Declared before the dialog and so destroyed after it: the server stays silent for as long as
    // the dialog exists.
    mute_server mute;
    ASSERT_TRUE(mute.ok);
    qel_dialog_shaders d(nullptr, wxID_ANY, "Shaders");
    // The click returns while the server has not said a word; the window
    // shows where the fetch stands.
    qel_dialog_downloading* down = click_update(d, mute.text);
    ASSERT_NE(down, nullptr);
    // One poll takes in whatever progress there is. The fetch must still be under way afterwards,
    // or the cancel below would have nothing to stop.
    down->poll();
    EXPECT_FALSE(down->finished());
    EXPECT_TRUE(down->IsShown());
    EXPECT_EQ(down->status->GetLabel(), "Asking for the list ...");
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();

    wxCommandEvent cancel(wxEVT_BUTTON, qel_dialog_downloading::id_cancel);
    cancel.SetEventObject(down->cancel_button);
    down->cancel_button->GetEventHandler()->ProcessEvent(cancel);
    // Cancelling ends the fetch within the click itself, as no poll() comes between the event and
    // these checks.
    EXPECT_TRUE(down->finished());
    EXPECT_FALSE(down->running);
    EXPECT_TRUE(logged("Download aborted"));
    // A cancelled fetch has its own message and must not be reported as a failed one as well.
    EXPECT_FALSE(logged("failed"));
}

TEST_F(ShaderDialog, LongListsAreCutToTheirLimits)
{
    struct row {
        const char* what;
        std::string list;
        size_t packs;
    };
    std::string many;
    for (int i = 0; i < 5000; ++i)
        many += "pack" + std::to_string(i) + ".fxpack\n";
    // In the second row "first.fxpack" and its newline take 13 bytes, so the byte limit falls 13
    // bytes before the end of the run of x. That line is cut off and must not be listed,
    // "last.fxpack" is never reached, and one pack remains.
    const row table[] = {
        {"5000 lines", many, qel_shader_list_fetch::max_list_lines},
        {"one line far beyond the size",
         "first.fxpack\n" + std::string(qel_shader_list_fetch::max_list_bytes, 'x') + "\nlast.fxpack\n", 1},
    };
    http_server server(dir_.path());
    ASSERT_TRUE(port_answers(server.address, server.port)) << "python3 http.server did not start";
    qel_dialog_shaders d(nullptr, wxID_ANY, "Shaders");
    for (const row& r : table) {
        SCOPED_TRACE(r.what);
        log.lines.clear();
        qel_write_text_file(dir_.path() / "fxpack.txt", r.list);
        const auto rows = update(d, server.server_text());
        EXPECT_EQ(rows.size(), r.packs);
        // EXPECT_EQ lets the test go on after a wrong count, and back() on an empty vector is
        // undefined.
        if (!rows.empty()) {
            // Rows run from the last line to the first, so the bottom row is the first line of the
            // file. Finding pack0 there shows that the limit keeps the start of the list and drops
            // its end.
            EXPECT_EQ(rows.back().first, r.packs == 1 ? "first.fxpack" : "pack0.fxpack");
        }
        EXPECT_TRUE(logged("The shader list from " + server.server_text() + " holds more than"));
    }
}
