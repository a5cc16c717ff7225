// Every file a person keeps, written again onto a disk that fills part-way
// through the write: the file written before stays byte for byte, nothing
// is left beside it, and the person is told once, naming the file and the
// reason. One row per writer, each driven the way the person drives it.
#include "app/qel_menu_frame_fixture.h"
#include "app/qelFrame.h"

#include "control/qel_control_globals.h"
#include "control/qel_ioeventeditor.h"
#include "control/qel_iokeyboard.h"
#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_filesaveable.h"
#include "core/qel_logwindow.h"
#include "core/qel_messagebox.h"
#include "keystone/qel_bitmask.h"
#include "keystone/qel_dialogdmxgrabber.h"
#include "keystone/qel_dmx_fixture.h"
#include "keystone/qel_keystone2.h"
#include "keystone/qel_keystone2grabber_ipsink.h"
#include "keystone/qel_lumitrex_wizard.h"
#include "show/qel_editor.h"
#include "show/qel_set.h"
#include "show/qel_show_globals.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_gl.h"
#include "support/qel_test_log.h"
#include "support/qel_test_size_limit.h"
#include "support/qel_test_toolkit.h"
#include "support/qel_test_zip.h"
#include "widgets/qel_widget_fixture.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

// Both define _WINDOWS_: after every wx header.
#include "keystone/qel_lumitrex_export.h"
#include <FreeImage.h>

namespace fs = std::filesystem;

namespace {
std::set<std::string> names_in(const fs::path& folder)
{
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.insert(e.path().filename().string());
    return out;
}

// Bytes that do not compress well, so a file holding them is large.
std::string noise(size_t size, unsigned seed)
{
    std::minstd_rand rng(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(rng() >> 7);
    return out;
}

std::string letters(size_t size, unsigned seed)
{
    std::string out = noise(size, seed);
    for (char& c : out)
        c = static_cast<char>('a' + static_cast<unsigned char>(c) % 26);
    return out;
}

class FileWriters : public menu_frame_test {
protected:
    void SetUp() override
    {
        menu_frame_test::SetUp();
        if (IsSkipped())
            return;
        keyboard = std::make_unique<qel_iokeyboard>();
        saved_keyboard = g_iokeyboard;
        g_iokeyboard = keyboard.get();
        page_frame = new wxFrame(nullptr, wxID_ANY, "page", wxDefaultPosition, wxSize(1000, 750));
        log_window = std::make_unique<qel_logwindow>(nullptr, "log");
        chooser = qel_filesaveable::set_file_chooser([this](const qel_filesaveable::file_request&) {
            return std::optional<std::string>(chosen);
        });
        asker = qel_set_question_function([this](const std::string& message, const std::string& caption, long) {
            // The log window asks whether to add to a file or replace it:
            // a question, not an answer to the save.
            if (caption != "Question")
                boxes.push_back(message);
            return wxID_NO;
        });
    }
    void TearDown() override
    {
        qel_set_question_function(asker);
        qel_filesaveable::set_file_chooser(chooser);
        qel_logwindow::choose_save_path = nullptr;
        log_window.reset();
        io_editor.reset();
        dmx_dialog_.reset();
        if (page_frame)
            page_frame->Destroy();
        g_iokeyboard = saved_keyboard;
        keyboard.reset();
        menu_frame_test::TearDown();
    }

    void menu(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        frame->ProcessWindowEvent(event);
    }
    void click(wxButton* b)
    {
        wxCommandEvent e(wxEVT_BUTTON, b->GetId());
        e.SetEventObject(b);
        b->GetEventHandler()->ProcessEvent(e);
    }
    // The IO settings' event page on the keyboard device, with a few lines.
    qel_ioevent_editor& event_page()
    {
        if (!io_editor) {
            qel_configref config;
            config->set_int("/io/dialogsettings/", "lastopen", 2);
            TiXmlElement map("config0");
            for (int key = 0; key < 40; ++key) {
                iomapline line;
                line.keyA = 0;
                line.keyB = 65 + key % 26;
                line.receiver = "/qel/track/active/layer/active/clip/effect/" + std::to_string(key) + "/param/1";
                map.InsertEndChild(iomapline_element(line));
            }
            keyboard->set_mapping(map);
            io_editor = std::make_unique<qel_ioevent_editor>(new wxPanel(page_frame));
            io_editor->ask = [](const std::string&, const std::string&, long) { return wxID_NO; };
            io_editor->choose_html_path = [this] { return chosen; };
        }
        return *io_editor;
    }
    // The DMX grabber's dialog showing the fixture. Made by the first write,
    // so that the write on the filling disk, in a child process, makes no
    // window: a window made there would talk to the display over the test's
    // own connection.
    qel_dialogdmxgrabber& dmx_dialog()
    {
        if (!dmx_dialog_) {
            dmx_dialog_ = std::make_unique<qel_dialogdmxgrabber>(nullptr, wxID_ANY, "");
            dmx_dialog_->set_fixture(&fixture);
            dmx_dialog_->show_fixture();
        }
        return *dmx_dialog_;
    }
    // The mask, a picture of noise so that its file is large.
    qel_bitmask& noisy_mask()
    {
        qel_bitmask& mask = editor->keystone().mask();
        if (mask.get_width() != 96) {
            mask.set_size(96, 64);
            const std::string bytes = noise(mask.pixels().size(), 7);
            std::copy(bytes.begin(), bytes.end(), mask.pixels().begin());
        }
        return mask;
    }
    void press_export_picture()
    {
        editor->keystone().on_child_changed(
            {static_cast<float>(qel_keystone2::report_export_picture), 1.0f, 0.0f, 1.0f});
    }
    // The files of the partner pack: a base pack and two projectors' maps.
    qel_lumitrex_pack_job lumitrex_job()
    {
        const fs::path export_folder = dir.path() / "lumitrex_maps";
        if (!fs::exists(export_folder)) {
            fs::create_directories(export_folder);
            for (int i = 0; i < 2; ++i)
                EXPECT_TRUE(qel_write_flat_projector(export_folder.string(), i, 64, 48));
            EXPECT_TRUE(qel_write_zip(dir.path() / "lumitrex_base.fxpack",
                                      {{"effects/sys_lumitrex_base.qef", "// " + letters(20000, 3) + "\nvoid main() {}\n"}}));
            lumitrex_layout.reset(2);
        }
        qel_lumitrex_pack_job job;
        job.export_folder = export_folder.string();
        job.layout = &lumitrex_layout;
        job.columns = 2;
        job.rows = 1;
        job.tile_width = 64;
        job.tile_height = 48;
        job.base_pack = (dir.path() / "lumitrex_base.fxpack").string();
        job.output = chosen;
        return job;
    }

    std::unique_ptr<qel_iokeyboard> keyboard;
    qel_iokeyboard* saved_keyboard = nullptr;
    wxFrame* page_frame = nullptr;
    std::unique_ptr<qel_ioevent_editor> io_editor;
    std::unique_ptr<qel_logwindow> log_window;
    qel_lumitrex_layout lumitrex_layout;
    qel_dmx_fixture fixture;
    std::unique_ptr<qel_dialogdmxgrabber> dmx_dialog_;

    std::string chosen;              // what every file dialog answers
    std::vector<std::string> boxes;  // what the person was told, in order
    qel_filesaveable::file_chooser chooser;
    qel_question_function asker;
};
}  // namespace

TEST_F(FileWriters, AWriteThatFailsPartWayKeepsTheOldFileAndSaysWhichFileAndWhy)
{
    // write: what the person does to write the file (again). The first run
    // makes the old file; the second runs on the filling disk.
    struct row {
        const char* writer;
        const char* file;
        std::function<void()> write;
        // For a writer that answers in a text of its own instead of a box.
        std::function<std::string()> write_and_say;
    };
    std::string sdp;
    const row rows[] = {
        {"Keystone 2 > Bitmask > Export to picture, PNG", "mask.png", [&] { press_export_picture(); }, {}},
        {"Keystone 2 > Bitmask > Export to picture, BMP", "mask.bmp",
         [&] {
             // A mask imported from a BMP picture exports to it again.
             if (!fs::exists(chosen)) {
                 qel_bitmask& mask = noisy_mask();
                 std::vector<uint8_t> pixels = mask.pixels();
                 FIBITMAP* picture = FreeImage_Allocate(mask.get_width(), mask.get_height(), 32);
                 std::copy(pixels.begin(), pixels.end(), FreeImage_GetBits(picture));
                 FreeImage_Save(FIF_BMP, picture, chosen.c_str(), 0);
                 FreeImage_Unload(picture);
                 ASSERT_TRUE(mask.load_path(chosen));
             }
             press_export_picture();
         },
         {}},
        {"Input and Output > Save as HTML", "events.html", [&] { click(event_page().html_button); }, {}},
        {"Input and Output > Save (mapping file)", "keys.keyboardmappings", [&] { click(event_page().save_button); },
         {}},
        {"DMX grabber > Save fixture", "lamp.qel_dmx_fixture",
         [&] {
             wxCommandEvent event;
             dmx_dialog().on_save_fixture(event);
         },
         {}},
        {"Network grabber > Make SDP file", "stream.sdp",
         [&] {
             // What the button does once the stream has its description.
             qel_save_asked(chosen, [&](std::string&) { return qel_keystone2grabber_ipsink::write_sdp_file(chosen, sdp); });
         },
         {}},
        {"Log window > Save As", "qel.log",
         [&] {
             wxCommandEvent event(wxEVT_MENU, wxID_SAVE);
             log_window->GetFrame()->ProcessWindowEvent(event);
         },
         {}},
        {"Partner correction wizard > effect pack", "hw_Lumitrex.fxpack", {},
         [&] {
             std::string problem;
             return qel_write_lumitrex_pack(lumitrex_job(), problem) ? std::string() : problem;
         }},
        {"File > Save (packed show)", "show.qel", [&] { menu(qelFrame::id_save); }, {}},
        {"Set > Save Set", "show.qes", [&] { menu(qelFrame::id_save_set); }, {}},
        {"Preload > Save Preload", "bank.qelpreload", [&] { menu(qelFrame::id_save_preload); }, {}},
        {"Playlist > Save Playlist", "cues.qelplaylist", [&] { menu(qelFrame::id_save_playlist); }, {}},
        {"Save Output Correction", "warp.qelkeystone2", [&] { menu(qelFrame::id_save_keystone); }, {}},
    };

    // Content that makes each file a few kilobytes at least.
    noisy_mask();
    sdp = "v=0\r\ns=qelstream_1\r\n" + std::string(3000, 'a') + "\r\n";
    fixture.Comment = letters(3000, 4);
    qel_logwindow::choose_save_path = [this] { return chosen; };
    {
        wxLog* previous = wxLog::SetActiveTarget(log_window.get());
        log_window->PassMessages(false);
        for (int i = 0; i < 40; ++i)
            wxLogMessage("%s", letters(80, 10 + i));
        log_window->PassMessages(true);
        wxLog::SetActiveTarget(previous);
    }

    for (const row& r : rows) {
        SCOPED_TRACE(r.writer);
        const fs::path folder = dir.path() / ("row_" + std::string(r.file));
        fs::create_directories(folder);
        chosen = (folder / r.file).string();
        boxes.clear();
        if (r.write)
            r.write();
        else
            ASSERT_EQ(r.write_and_say(), "");
        ASSERT_TRUE(boxes.empty()) << boxes.front();
        ASSERT_TRUE(fs::exists(chosen)) << "the first write made no file";
        const std::string before = qel_read_text_file(chosen);
        const std::set<std::string> names = names_in(folder);
        ASSERT_GT(before.size(), 16u);

        const rlim_t limit = before.size() / 2;
        // The answer: the boxes shown (or the wizard's own text), and any
        // error report beside them, which after the run's first reports
        // would reach nobody.
        const std::string told = qel_run_with_file_size_limit(limit, [&] {
            qel_report_capture reports;
            boxes.clear();
            if (r.write)
                r.write();
            else
                boxes.push_back(r.write_and_say());
            size_t others = 0;
            for (const std::string& line : reports.lines())
                others += std::find(boxes.begin(), boxes.end(), line) == boxes.end();
            std::string out = std::to_string(boxes.size()) + " boxes, " + std::to_string(others) + " reports";
            for (const std::string& b : boxes)
                out += " | " + b;
            return out;
        });

        EXPECT_EQ(told.rfind("1 boxes, 0 reports | ", 0), 0u) << told;
        EXPECT_NE(told.find(chosen), std::string::npos) << told;
        EXPECT_NE(told.find(std::strerror(EFBIG)), std::string::npos) << told;
        EXPECT_EQ(qel_read_text_file(chosen), before) << "the old file was changed";
        EXPECT_EQ(names_in(folder), names) << "something was left beside the file";
    }
}
