// The widget pass over a canvas of idle controls, against the same pass with
// no controls: what each idle control adds to every frame. The canvas is a
// real toolkit GL canvas, so reading the pointer goes to the X server as in
// the program. Run under xvfb-run without a display:
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/bench/bench_widgetpass
// The "per_control_us" counter of the 2000-control runs is the figure to
// compare: (pass time - empty pass time) / controls. The run without text
// buttons shows the pass's own cost; the glyphs of the text buttons are
// drawn by the GL driver (bitmaps), which dominates with a software driver.
#include "core/qel_configstore.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_toolkit.h"
#include "widgets/qel_button.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_tween.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/utils.h>

// Xlib after every wx header: it defines macros that wx's headers use.
#include <GL/glx.h>

#include <chrono>
#include <malloc.h>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
// Small, as the GL tests' canvas: with a software driver every primitive
// costs in proportion to the canvas area, which would drown the pass's own
// cost.
constexpr int canvas_w = 340;
constexpr int canvas_h = 200;
constexpr int columns = 40;
constexpr float cell_w = 17.0f / columns;  // GUI units
constexpr float cell_h = 0.22f;

// One top-level widget that draws its controls in a grid, as a panel does.
class board : public qel_widget {
public:
    int get_type() override { return 23; }
    void draw() override
    {
        qel_widget::draw();
        for (size_t i = 0; i < controls.size(); ++i) {
            glPushMatrix();
            glTranslatef(cell_w * static_cast<float>(i % columns), cell_h * static_cast<float>(i / columns), 0.01f);
            qel_set_color(qel_col_mid);
            controls[i]->draw();
            glPopMatrix();
        }
    }
    std::vector<std::unique_ptr<qel_widget>> controls;
};

// Idle controls of the kinds a show's panels are full of: faders that show
// their value under the pointer, text buttons, plain buttons, and faders with
// an idle tween and a condition that never holds (so they are in the update
// set every frame).
// With_text false puts plain buttons where the text buttons would be, to
// show the pass's own cost apart from the driver's glyph drawing.
std::unique_ptr<qel_widget> make_control(int i, bool with_text)
{
    std::unique_ptr<qel_widget> w;
    switch (!with_text && i % 4 == 1 ? 2 : i % 4) {
    case 0: {
        auto s = std::make_unique<qel_slider>();
        s->set_horizontal(true);
        w = std::move(s);
        break;
    }
    case 1: {
        auto t = std::make_unique<qel_textbutton>();
        t->set_bbox(0, 0, cell_w * 0.9f, cell_h * 0.9f);
        char text[32];
        std::snprintf(text, sizeof text, "Clip %04d", i);
        t->set_text(text);
        w = std::move(t);
        break;
    }
    case 2:
        w = std::make_unique<qel_button>();
        break;
    default: {
        auto s = std::make_unique<qel_slider>();
        s->get_tween();
        s->add_conditional_callback("value>2", qel_ptr<qel_widget>(s.get()), 1, false);
        w = std::move(s);
        break;
    }
    }
    w->set_bbox(0, 0, cell_w * 0.9f, cell_h * 0.9f);
    return w;
}

// The toolkit, a shown frame with the program's kind of GL canvas, the
// configuration in a temporary folder, the registry and the text.
struct pass_world {
    qel_temp_dir dir;
    qel_chdir_scope cwd{dir.path()};
    qel_configref config;
    wxFrame* frame = nullptr;
    wxGLCanvas* canvas = nullptr;
    std::unique_ptr<wxGLContext> context;
    board* top = nullptr;

    pass_world(int controls, bool with_text)
    {
        // The software GL driver allocates and frees large scratch buffers
        // for every primitive; without this each comes back from the system
        // page by page, and that noise (several times the pass's own cost,
        // varying with the machine's load) would hide the pass.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_TOP_PAD, 256 << 20);
        if (!qel_test_toolkit_ready())
            throw std::runtime_error("no toolkit (no display?)");
        frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(canvas_w + 40, canvas_h + 80));
        wxGLAttributes attrs;
        attrs.PlatformDefaults().RGBA().DoubleBuffer().Depth(24).EndList();
        canvas = new wxGLCanvas(frame, attrs, wxID_ANY, wxDefaultPosition, wxSize(canvas_w, canvas_h));
        frame->Show();
        context = std::make_unique<wxGLContext>(canvas);
        for (int tries = 0; tries < 200 && !context->SetCurrent(*canvas); ++tries) {
            wxYield();
            wxMilliSleep(10);
        }
        if (glewInit() != GLEW_OK)
            throw std::runtime_error("glewInit failed");

        qel_gl_set_main(canvas, context.get());
        qel_view_width = canvas_w;
        qel_view_height = canvas_h;
        g_widgetreg = new qel_widgetreg();
        g_gltext = new qel_gltext();
        top = new board();
        top->set_bbox(0, 0, 17, 10);
        top->make_top_level();
        for (int i = 0; i < controls; ++i)
            top->controls.push_back(make_control(i, with_text));
    }
    ~pass_world()
    {
        delete g_widgetreg;  // deletes the board, which deletes its controls
        g_widgetreg = nullptr;
        delete g_gltext;
        g_gltext = nullptr;
        qel_gl_set_main(nullptr, nullptr);
        context.reset();
        frame->Destroy();
        wxYield();
    }
};

double empty_pass_us = 0.0;

void widget_pass(benchmark::State& state)
{
    const int controls = static_cast<int>(state.range(0));
    const bool with_text = state.range(1) != 0;
    pass_world world(controls, with_text);
    qel_clock_ms = 0;
    double total_us = 0.0;
    for (auto _ : state) {
        qel_clock_ms += 40;
        qel_clock_ms_f = qel_clock_ms;
        const auto start = std::chrono::steady_clock::now();
        qel_begin_interface_frame();
        qel_draw_widgets();
        const auto end = std::chrono::steady_clock::now();
        const double us = std::chrono::duration<double, std::micro>(end - start).count();
        state.SetIterationTime(us * 1e-6);
        total_us += us;
        // Rasterising is the GL driver's work, not the pass's: untimed.
        glFinish();
    }
    const double mean_us = total_us / static_cast<double>(state.iterations());
    if (controls == 0)
        empty_pass_us = mean_us;
    else
        state.counters["per_control_us"] = (mean_us - empty_pass_us) / controls;
    state.counters["pass_us"] = mean_us;
    const bool direct = glXIsDirect(glXGetCurrentDisplay(), glXGetCurrentContext());
    state.SetLabel(std::string(with_text ? "" : "no text, ") +
                   reinterpret_cast<const char*>(glGetString(GL_RENDERER)) + (direct ? ", direct" : ", indirect"));
}
}

// The empty pass runs first: the others are measured against it.
BENCHMARK(widget_pass)
    ->ArgNames({"controls", "text"})
    ->Args({0, 1})
    ->Args({2000, 1})
    ->Args({2000, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
