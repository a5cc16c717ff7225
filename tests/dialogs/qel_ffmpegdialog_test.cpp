// The codec chooser dialog driven from inside its own modal run, as a person
// would answer it: each way of ending it, the remember box read afterwards,
// and the title showing the file's name.
#include "dialogs/qel_ffmpegdialog.h"

#include "app/qel_program.h"
#include "support/qel_test_toolkit.h"

#include <functional>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>

namespace {
class FfmpegDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display for the toolkit";
    }

    // The codec chooser of this process's modal run, if one is open.
    static qel_ffmpegdialog* open_chooser()
    {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<qel_ffmpegdialog*>(w); d && d->IsModal())
                return d;
        return nullptr;
    }
    // Lets `act` answer the next chooser from inside its modal run. A
    // chooser that is still open afterwards ends with -1, so a fault fails
    // the test instead of hanging it.
    static void answer_next(std::function<void(qel_ffmpegdialog&)> act)
    {
        wxTheApp->CallAfter([act] {
            if (qel_ffmpegdialog* d = open_chooser())
                act(*d);
            wxTheApp->CallAfter([] {
                if (qel_ffmpegdialog* d = open_chooser())
                    d->EndModal(-1);
            });
        });
    }
    static void click(wxButton* button)
    {
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }
};
}

TEST_F(FfmpegDialog, ShowsTheFilesNameAndItsChoices)
{
    qel_ffmpegdialog dialog(nullptr, wxID_ANY, "/home/vj/footage/night walk.mp4");
    EXPECT_EQ(dialog.GetTitle(), "night walk.mp4");
    EXPECT_EQ(dialog.GetParent(), nullptr);
    EXPECT_EQ(dialog.internal_button->GetLabel(), "Internal Codec");
    EXPECT_EQ(dialog.external_button->GetLabel(), "External Codec");
    EXPECT_EQ(dialog.remember_box->GetLabel(), "Remember for this file");
    EXPECT_TRUE(dialog.remember());
    // A bare name is its own title.
    qel_ffmpegdialog bare(nullptr, wxID_ANY, "clip.mkv");
    EXPECT_EQ(bare.GetTitle(), "clip.mkv");
}

TEST_F(FfmpegDialog, EachEndingGivesItsCodeAndTheBoxAsLeft)
{
    struct row {
        const char* how;
        bool clear_box;
        int code;
    };
    const row table[] = {
        {"internal", false, qel_ffmpegdialog::id_internal},
        {"internal", true, qel_ffmpegdialog::id_internal},
        {"external", false, qel_ffmpegdialog::id_external},
        {"external", true, qel_ffmpegdialog::id_external},
        {"close box", false, qel_ffmpegdialog::id_external},
        {"escape", false, qel_ffmpegdialog::id_external},
    };
    for (const row& r : table) {
        qel_ffmpegdialog dialog(nullptr, wxID_ANY, "/tmp/a.mp4");
        const std::string how = r.how;
        const bool clear = r.clear_box;
        answer_next([how, clear](qel_ffmpegdialog& d) {
            if (clear)
                d.remember_box->SetValue(false);
            if (how == "internal") {
                click(d.internal_button);
            } else if (how == "external") {
                click(d.external_button);
            } else if (how == "close box") {
                d.Close();
            } else {
                wxKeyEvent escape(wxEVT_CHAR_HOOK);
                escape.m_keyCode = WXK_ESCAPE;
                escape.SetEventObject(&d);
                d.GetEventHandler()->ProcessEvent(escape);
            }
        });
        EXPECT_EQ(dialog.ShowModal(), r.code) << r.how << " " << r.clear_box;
        EXPECT_EQ(dialog.remember(), !r.clear_box) << r.how << " " << r.clear_box;
    }
}

TEST_F(FfmpegDialog, TheProgramsChooserAsksAPersonAndReportsTheAnswer)
{
    // The chooser start-up installs for the media room.
    const qel_codec_chooser old = qel_set_codec_chooser(nullptr);
    qel_install_room_hooks();
    std::string title;
    answer_next([&title](qel_ffmpegdialog& d) {
        title = d.GetTitle().utf8_string();
        d.remember_box->SetValue(false);
        click(d.internal_button);
    });
    const qel_codec_choice internal = qel_choose_codec("/films/loop.avi", true);
    EXPECT_EQ(title, "loop.avi");
    EXPECT_TRUE(internal.internal);
    EXPECT_FALSE(internal.remember);

    answer_next([](qel_ffmpegdialog& d) { click(d.external_button); });
    const qel_codec_choice external = qel_choose_codec("/films/loop.avi", true);
    EXPECT_FALSE(external.internal);
    EXPECT_TRUE(external.remember);

    // A remote command's open shows nothing (a dialog now would hang the
    // test) and takes the movie decoder.
    const qel_codec_choice remote = qel_choose_codec("/films/loop.avi", false);
    EXPECT_FALSE(remote.internal);
    EXPECT_FALSE(remote.remember);
    qel_set_codec_chooser(old);
}
