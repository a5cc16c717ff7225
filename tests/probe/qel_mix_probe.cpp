// The real program, started exactly as qelvaroth starts (the main window
// with its canvas, the output window, every global object), with movies put
// on its tracks once it is up: the whole-program mixing test drives it with
// the mouse and reads its output window from the screen.
//
//   QEL_MIX_MOVIES="<movie for track 1>:<movie for track 2>:..." qel_mix_probe
//
// It runs from the program's run folder, so it finds the same data files.
// Once the track manager, the editor and the media manager exist, each
// movie opens as a clip of the editor and goes into the first free slot of
// its track (qel_trackmanager::add_layer), inside the program's GL task
// step. Prints on stdout "mix probe: placed N" (N movies placed), and
// "mix probe: track 1 at V" at the start and whenever track 1's value
// changes (checked every 50 ms).
//
// With QEL_PROBE_LUMITREX_WIZARD=<file> it opens the Lumitrex correction
// wizard once that file exists, and prints "mix probe: wizard closed" when
// the wizard has gone.
//
// With QEL_PROBE_STATUS=1 it prints "mix probe: status <text>" whenever the
// text of the generator panel's status line changes (checked every 50 ms).
#include "app/qelApp.h"
#include "app/qel_program.h"
#include "control/qel_control_globals.h"
#include "control/qel_linksunten.h"
#include "keystone/qel_lumitrex_wizard.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_clip.h"
#include "mixer/qel_layer.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_trackmanager.h"
#include "show/qel_editor.h"
#include "show/qel_show_globals.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <wx/filefn.h>
#include <wx/timer.h>

namespace {
std::vector<std::string> movies_from_environment()
{
    std::vector<std::string> movies;
    const char* list = std::getenv("QEL_MIX_MOVIES");
    std::string rest = list ? list : "";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        movies.push_back(rest.substr(0, colon));
        rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
    }
    return movies;
}

// Main thread, main context current.
void place_movies(const std::vector<std::string>& movies)
{
    int placed = 0;
    for (size_t i = 0; i < movies.size(); ++i) {
        qel_cached_media* media = g_mediamanager->open_media(movies[i], false, false);
        if (!media) {
            std::printf("mix probe: cannot open %s\n", movies[i].c_str());
            continue;
        }
        qel_ptr<qel_clip> clip = g_editor->new_clip_for_media(media);
        if (!g_trackmanager->add_layer(clip.raw(), static_cast<int>(i), -33).is_null())
            ++placed;
    }
    std::printf("mix probe: placed %d\n", placed);
    std::fflush(stdout);
}

class mix_probe_app : public qelApp {
public:
    bool OnInit() override
    {
        if (!qelApp::OnInit())
            return false;
        watch_.Bind(wxEVT_TIMER, &mix_probe_app::on_watch, this);
        watch_.Start(50);
        return true;
    }
    int OnExit() override
    {
        watch_.Stop();
        return qelApp::OnExit();
    }

private:
    void on_watch(wxTimerEvent&)
    {
        if (!program() || !g_trackmanager || !g_editor || !g_mediamanager)
            return;
        if (!placed_) {
            placed_ = true;
            const std::vector<std::string> movies = movies_from_environment();
            program()->gl_tasks().run_or_queue([movies] { place_movies(movies); });
        }
        const char* wizard = std::getenv("QEL_PROBE_LUMITREX_WIZARD");
        if (wizard && !wizard_opened_ && wxFileExists(wizard)) {
            wizard_opened_ = true;
            CallAfter([] {
                run_lumitrex_correction_wizard();
                std::printf("mix probe: wizard closed\n");
                std::fflush(stdout);
            });
        }
        if (std::getenv("QEL_PROBE_STATUS") && g_linksunten && g_linksunten->status_text() != last_status_) {
            last_status_ = g_linksunten->status_text();
            std::printf("mix probe: status %s\n", last_status_.c_str());
            std::fflush(stdout);
        }
        const qel_ptr<qel_track> first = g_trackmanager->get_track(0);
        if (first.is_null())
            return;
        const float value = first->get_value();
        if (value != last_value_) {
            last_value_ = value;
            std::printf("mix probe: track 1 at %.4f\n", value);
            std::fflush(stdout);
        }
    }

    wxTimer watch_;
    bool placed_ = false;
    bool wizard_opened_ = false;
    float last_value_ = -1.0f;
    std::string last_status_;
};

wxAppConsole* make_probe_app()
{
    return new mix_probe_app;
}
}

int main(int argc, char** argv)
{
    // Replaces the program's own application object with the probe's.
    wxApp::SetInitializerFunction(make_probe_app);
    return qel_main(argc, argv);
}
