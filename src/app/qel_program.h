// The program's subsystems, made in the fixed start-up order and released in
// the fixed shutdown order, and the frame's named steps. qelApp owns the one
// instance; main thread only, with the main GL context current for start,
// shut_down and run_frame_steps.
//
// The global pointers of each room (core/qel_globals.h, media, widgets, mixer,
// control and show *_globals.h) are non-owning views of what this object
// made; they are set here and cleared here. The top-level widgets (track and
// layer manager, render output, set, editor, generator panel, controller map)
// belong to the widget registry, which deletes them with itself.
//
// Test fixtures make a program started up to a stage, so they get the same
// objects in the same order as the real start-up.
#pragma once
#include "core/qel_frame_steps.h"
#include "core/qel_gl_task_queue.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class qel_effectregistry;
class qel_gltext;
class qel_iobase;
class qel_mediamanager;
class qel_osc;
class qel_skin;
class qel_widgetreg;

class qel_program {
public:
    // The start-up steps in their order; start(last) makes every step up to
    // and including last.
    enum class stage {
        memory_pool,
        configuration,
        text,
        media_manager,
        audio_manager,
        effect_registry,
        mouse_listeners,
        address_resolver,
        widget_registry,
        track_manager,
        layer_manager,
        render_output,
        set,
        editor,
        generator_panel,
        skin,
        osc,
        io_devices,
        controller_map,
        all = controller_map,
    };

    qel_program();
    // Releases what is still made, in the shutdown order.
    ~qel_program();
    qel_program(const qel_program&) = delete;
    qel_program& operator=(const qel_program&) = delete;

    // Installs the hooks and tables through which lower rooms reach higher
    // ones, then makes the global objects up to `last`. Once only.
    void start(stage last = stage::all);
    // Saves the configuration and the last set, then deletes and releases
    // everything in the shutdown order; each step is guarded, so a failing
    // one never keeps the worker threads of the later ones alive. Once only;
    // later calls do nothing.
    void shut_down();
    // Before a person's quit: writes every file the shutdown writes (the
    // settings, the last set, the default preload bank) now, and answers,
    // for each that could not be written, a line naming its file and the
    // reason (reported nowhere else), so the person can be asked before the
    // work is lost. Each file stays as it was when its write fails.
    std::vector<std::string> save_session_now();

    // One drawn frame, each a named step: GL tasks other threads queued, the
    // media step, then what arrived since the last frame is taken in (OSC
    // dispatch, IO devices, log flush), the widget pass renders, and `show`
    // puts the frame on screen (the main canvas's swap and the output
    // window's paint). A message that arrived before the frame is on screen when
    // this returns, not one timer period later.
    void run_frame_steps(const std::function<void()>& show = nullptr);
    const qel_frame_steps& step_times() const { return steps_; }

    // GL work other threads ask for runs here, in the frame's first step.
    qel_gl_task_queue& gl_tasks() { return gl_tasks_; }

private:
    void make(stage s);
    void save_before_shutdown();
    // Deletes the device and clears its global view; a device made outside
    // start-up is deleted all the same.
    template <class T>
    void delete_io_device(T*& global);

    bool started_ = false;
    bool shut_down_ = false;
    qel_frame_steps steps_;
    qel_gl_task_queue gl_tasks_;

    // Owned; the global pointers are views of these.
    std::unique_ptr<qel_gltext> gltext_;
    std::unique_ptr<qel_mediamanager> mediamanager_;
    std::unique_ptr<qel_effectregistry> effectregistry_;
    std::unique_ptr<qel_widgetreg> widgetreg_;
    std::unique_ptr<qel_skin> skin_;
    std::unique_ptr<qel_osc> osc_;
    // Every IO device in creation order; the IO step walks this list.
    std::vector<std::unique_ptr<qel_iobase>> io_devices_;
};

// Installs the calls lower rooms make into higher ones: the toolkit's status
// line and overlay, the integer field's dialog, the address targets and the
// route functions of the devices. Start-up runs it; so may a test.
void qel_install_room_hooks();
