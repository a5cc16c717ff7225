// The preload bank as start-up builds it: a GL context, the media manager,
// the widget registry, the effect registry with the shipped no-effect pack,
// the track manager with two tracks, then the editor (which builds the bank
// from the configured rows and columns), each published as the program
// publishes it. Media are flat colour frames opened through the media
// manager from files named "NAME_COUNTxWIDTHxHEIGHT.flat" made in the test's
// folder. Questions to the user are answered by the test.
#pragma once
#include "core/qel_messagebox.h"
#include "core/qel_modifier_keys.h"
#include "mixer/qel_effect_fixture.h"
#include "mixer/qel_layer.h"
#include "mixer/qel_track.h"
#include "mixer/qel_trackmanager.h"
#include "show/qel_editor.h"
#include "show/qel_preloadbank.h"
#include "show/qel_show_globals.h"

#include <wx/defs.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

class preload_test : public effect_test {
protected:
    void SetUp() override
    {
        effect_test::SetUp();
        if (IsSkipped())
            return;
        copy_shipped_pack("0-No-Effect");
        scan();
        qel_preloadclip::forget_entries();
        settings().set_int("/windows/misc/", "track_count", 2);
        if (rows >= 0) {
            settings().set_int("/windows/misc/preload", "rows", rows);
            settings().set_int("/windows/misc/preload", "cols", cols);
        }
        qel_clock_ms = 1000;
        qel_clock_ms_f = 1000;
        qel_frame_count = 0;
        g_trackmanager = new qel_trackmanager(std::string(QEL_SOURCE_DIR) + "/data/layer-wipe-track/");
        qel_mixer_hooks& hooks = qel_mixer_room_hooks();
        hooks.retire_clip = [](qel_clip* clip) {
            if (g_editor && clip)
                g_editor->retire_clip(qel_ptr<qel_clip>(clip));
        };
        hooks.preload_settings_layer = [](qel_clip* clip) -> qel_layer* {
            auto* preload = dynamic_cast<qel_preloadclip*>(clip);
            return preload ? &preload->template_layer() : nullptr;
        };
        qel_shift_query = [this] { return shift; };
        old_question = qel_set_question_function([this](const std::string& message, const std::string& caption, long) {
            questions.push_back(caption);
            (void)message;
            return answer;
        });
        editor = std::make_unique<qel_editor>();
        g_editor = editor.get();
    }
    void TearDown() override
    {
        if (editor) {
            editor.reset();
            g_editor = nullptr;
        }
        if (g_trackmanager) {
            delete g_trackmanager;
            g_trackmanager = nullptr;
        }
        qel_set_question_function(old_question);
        qel_shift_query = nullptr;
        qel_preloadclip::forget_entries();
        effect_test::TearDown();
    }

    qel_preloadbank& bank() { return editor->preloadbank(); }
    // Place number n (from 1).
    qel_preloadclip& clip(int n) { return *bank().clip(n - 1); }
    // A flat media file of frames frames in the test folder; its path.
    std::string movie(const std::string& name, int frames = 10)
    {
        const std::string path = (dir.path() / (name + "_" + std::to_string(frames) + "x4x4.flat")).string();
        std::ofstream(path) << "flat";
        return path;
    }
    qel_track& track(int index) { return *g_trackmanager->get_track(index); }
    // The mixer's frame end: released layers are destroyed.
    void destroy_released_layers()
    {
        for (int i = 0; i < g_trackmanager->get_track_count(); ++i)
            track(i).maintain_layer_pool(true);
    }

    // Set before SetUp by tests of other grid sizes (-1: the defaults).
    int rows = -1, cols = -1;
    bool shift = false;
    int answer = wxID_NO;
    std::vector<std::string> questions;
    qel_question_function old_question;
    std::unique_ptr<qel_editor> editor;
};
