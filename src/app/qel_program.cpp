#include "app/qel_program.h"

#include "app/qelApp.h"
#include "app/qelFrame.h"
#include "app/qel_droptarget.h"
#include "app/qelGLCanvas.h"
#include "app/qel_program_targets.h"
#include "control/qel_control_globals.h"
#include "control/qel_dmx_settings.h"
#include "control/qel_iobase.h"
#include "control/qel_iodialog.h"
#include "control/qel_iodmx.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_iomidi.h"
#include "control/qel_iotimer.h"
#include "control/qel_iotuio.h"
#include "control/qel_charcatchingbutton.h"
#include "control/qel_linksunten.h"
#include "control/qel_mapfacet.h"
#include "control/qel_osc.h"
#include "control/qel_programmablemap.h"
#include "control/qel_routedialog.h"
#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_globals.h"
#include "core/qel_guarded.h"
#include "core/qel_main_thread.h"
#include "core/qel_mouselistener_registry.h"
#include "core/qel_staging_folder.h"
#include "dialogs/qel_dialog_compressionsettings.h"
#include "dialogs/qel_dialog_intcontrol.h"
#include "dialogs/qel_dialog_kioskmode.h"
#include "dialogs/qel_dialogwindows.h"
#include "dialogs/qel_ffmpegdialog.h"
#include "media/qel_audiomanager.h"
#include "media/qel_cachedtext.h"
#include "media/qel_codec_chooser.h"
#include "media/qel_compress_entry.h"
#include "media/qel_compressthread.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "media/qel_memorypool.h"
#include "mixer/qel_clip.h"
#include "mixer/qel_effectregistry.h"
#include "mixer/qel_layer.h"
#include "mixer/qel_layermanager.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_patch.h"
#include "mixer/qel_render.h"
#include "mixer/qel_track.h"
#include "mixer/qel_trackmanager.h"
#include "show/qel_dialog_replacepatch.h"
#include "show/qel_editor.h"
#include "show/qel_preloadclip.h"
#include "show/qel_set.h"
#include "show/qel_show_hooks.h"
#include "show/qel_show_globals.h"
#include "show/qel_timeline.h"
#include "widgets/qel_address_resolver.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_skin.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widget_hooks.h"
#include "widgets/qel_widgetreg.h"
#include "core/qel_window_settings.h"

#include <GL/glew.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/textdlg.h>

namespace start_settings = qel_startup_settings;

namespace {
template <class T>
void release_singleton(T*& p)
{
    if (p) {
        p = nullptr;
        T::release();
    }
}

// Deletes an owned object, then clears its global view. The view stays set
// while the destructor runs: the registry's widgets leave it through
// g_widgetreg as they go.
template <class T>
void delete_owned(std::unique_ptr<T>& owned, T*& global)
{
    owned.reset();
    global = nullptr;
}

template <class F>
void shutdown_step(const char* name, F&& step)
{
    qel_run_guarded((std::string("shutdown: deleting the ") + name).c_str(), std::forward<F>(step));
}
}

namespace {
qelGLCanvas* main_canvas()
{
    auto* app = dynamic_cast<qelApp*>(wxTheApp);
    return app && app->main_frame() ? app->main_frame()->canvas() : nullptr;
}

// The OSC controller's clock, log, show and keystone calls.
void install_osc_hooks()
{
    qel_osc_hooks& osc = qel_osc_room_hooks();
    osc.set_clock = [](int ms) {
        if (qelGLCanvas* canvas = main_canvas())
            canvas->set_clock(ms);
    };
    osc.clock_hold = [] {
        qelGLCanvas* canvas = main_canvas();
        return canvas ? canvas->get_clock_hold() : 0;
    };
    // Started with the hooks, just before the canvas's first frame.
    static const auto stopwatch_start = std::chrono::steady_clock::now();
    osc.stopwatch_ms = [] {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - stopwatch_start)
                                    .count());
    };
    osc.log_remote_line = [](const std::string& line) {
        if (auto* app = dynamic_cast<qelApp*>(wxTheApp))
            app->log_remote_line(line);
    };
    osc.open_showfile = [](const std::string& path) {
        auto* app = dynamic_cast<qelApp*>(wxTheApp);
        if (app && app->main_frame())
            app->main_frame()->open_showfile(path);
    };
    osc.load_keystone_file = [](const std::string& path) {
        if (g_editor)
            g_editor->load_keystone_file(path);
    };
}
}

void qel_install_room_hooks()
{
    qel_widget_hooks& hooks = qel_toolkit_hooks();
    hooks.show_status = [](const std::string& text) {
        if (g_linksunten)
            g_linksunten->set_status_text(text);
    };
    hooks.draw_overlay = [] {
        if (g_editor)
            g_editor->draw_kiosk_overlay();
    };
    // A snapshot taken while a patch is current asks whether it replaces one.
    qel_set::ask_replace = [](int count, int position) { return qel_ask_replace_patch(count, position); };
    qel_mixer_hooks& mixer = qel_mixer_room_hooks();
    mixer.render_size = [](int& w, int& h) {
        // A program started without the application (tests) keeps the default.
        if (auto* app = dynamic_cast<qelApp*>(wxTheApp))
            app->compute_render_size(w, h);
    };
    // Text media are as large as the render output.
    qel_cachedtext::render_size = mixer.render_size;
    mixer.send_to_motor_fader = [](const std::string& receiver, float value) {
        if (g_iomidi)
            g_iomidi->send_to_receiver_key(receiver, value);
    };
    mixer.send_osc_reply = [](const std::string& packet) {
        if (g_osc)
            g_osc->send_reply(packet);
    };
    mixer.remote_file_loads_allowed = [] { return g_osc && g_osc->remote_file_loads_allowed(); };
    mixer.have_osc_controller = [] { return g_osc != nullptr; };
    mixer.osc_replies_on = [] { return g_osc && g_osc->replies_on(); };
    mixer.render_through_keystone = [](unsigned target) {
        if (!g_editor)
            return false;
        g_editor->render_through_keystone(target);
        return true;
    };
    mixer.keystone_passes_picture_unchanged = [] { return g_editor && g_editor->keystone_passes_picture_unchanged(); };
    mixer.patch_changed = [] {
        if (g_osc)
            g_osc->raise_patch_changed();
    };
    // The editor's clip pool and the preload bank's places.
    mixer.clone_preload_place = [](int place) -> qel_clip* {
        qel_preloadclip* preload = g_editor ? g_editor->preloadbank().clip(place - 1) : nullptr;
        return preload && preload->get_media() ? g_editor->clone_clip(qel_ptr<qel_clip>(preload)).raw() : nullptr;
    };
    mixer.preload_settings_layer = [](qel_clip* clip) -> qel_layer* {
        auto* preload = clip && clip->get_type() == qel_type_preloadclip ? dynamic_cast<qel_preloadclip*>(clip)
                                                                          : nullptr;
        return preload ? &preload->template_layer() : nullptr;
    };
    mixer.retire_clip = [](qel_clip* clip) {
        if (g_editor && clip)
            g_editor->retire_clip(qel_ptr<qel_clip>(clip));
    };
    mixer.raise_clip = [](qel_clip* clip) {
        if (g_editor && clip)
            g_editor->raise_clip(qel_ptr<qel_clip>(clip));
    };
    mixer.clip_home_position = [](qel_clip* clip, float& x, float& y) {
        if (!g_editor || !clip)
            return;
        qel_clip_slot_place place;
        const qel_clip_slot_place* placed = nullptr;
        qel_layer* layer = clip->layers().empty() ? nullptr : *clip->layers().begin();
        const qel_ptr<qel_track> track = layer ? layer->get_track() : qel_ptr<qel_track>();
        if (track && g_trackmanager) {
            place.slot = layer->get_position_in_stack();
            place.slots_per_track = qel_layermanager::get_layers_per_track();
            place.track_index = g_trackmanager->index_of_track(track.raw());
            place.track_count = g_trackmanager->get_track_count();
            place.tracks_y1 = g_trackmanager->bboxy1;
            place.tracks_y2 = g_trackmanager->bboxy2;
            place.track_height = track->get_height();
            placed = &place;
        }
        const qel_gui_position at = g_editor->get_clip_home_position(placed);
        x = static_cast<float>(at.x);
        y = static_cast<float>(at.y);
    };
    // The clip panels' media lists follow the media manager's.
    qel_mediamanager::lists_changed = [] {
        qel_clip::refresh_media_lists();
        qel_choice2::refresh_all();
    };
    mixer.new_clip_for_media = [](qel_cached_media* media) -> qel_clip* {
        return g_editor ? g_editor->new_clip_for_media(media).raw() : nullptr;
    };
    mixer.editor_width = [] { return g_editor ? g_editor->get_width() : 0.0f; };
    mixer.create_patch = [](int tracks) {
        if (g_set)
            g_set->create_patch(tracks);
    };
    mixer.create_patch_from_drop = [] {
        if (g_set)
            g_set->create_patch_from_drop();
    };
    mixer.set_current_patch = [](qel_patch* patch, int track) {
        if (g_set)
            g_set->set_current_patch(patch, track);
    };
    mixer.move_patch_before = [](qel_patch* patch, qel_patch* before) {
        if (g_set)
            g_set->move_patch_before(patch, before);
    };
    mixer.delete_patch_later = [](qel_patch* patch) {
        if (g_set)
            g_set->delete_patch_later(patch);
    };
    mixer.highlight_patch = [](qel_patch* patch) {
        if (g_set)
            g_set->highlight_patch(patch);
    };
    mixer.patch_onto_sequence_receiver = [](qel_patch* patch, qel_widget* receiver) {
        if (auto* button = dynamic_cast<qel_patchreceiving_textbutton*>(receiver))
            qel_sequence_container::add_from_patch(*button, patch);
    };
    qel_intcontrol::ask_settings = qel_run_intcontrol_dialog;
    qel_set_codec_chooser(qel_run_ffmpegdialog);
    // The media cache writer reaches the editor and the OSC replies; the
    // editor comes and leaves under qel_cache_hooks_mutex, which every call
    // that reaches it holds.
    qel_cache_hooks& cache = qel_cache_room_hooks();
    cache.editor_ready = [] { return g_editor != nullptr; };
    cache.set_jobs = [](const qel_compressjob_map& jobs) {
        if (g_editor)
            g_editor->set_compression_jobs(jobs);
    };
    cache.update_progress = [](qel_cached_media* media, int total, int done) {
        if (g_editor)
            g_editor->update_compression_progress(media, total, done);
    };
    cache.send_reply = [](const std::string& packet) {
        if (g_osc)
            g_osc->send_reply(packet);
    };
    qel_set_compress_dialog(qel_run_compression_dialog);
    qel_address_resolver::set_targets(&qel_program_address_targets());
    qel_install_route_device_functions();
    hooks.edit_route_expression = qel_edit_route_expression;
    // Keys pressed in the IO settings dialog reach the keyboard device as
    // if pressed on the canvas, so a keyboard learn completes there.
    qel_IOdialog::set_key_hook([](wxKeyEvent& event, bool down) {
        if (down)
            qelGLCanvas::OnKeyDown(event);
        else
            qelGLCanvas::OnKeyUp(event);
    });
    // MIDI time code shifts the master clock from the MIDI reader thread;
    // the canvas's clock takes that without a lock. The MIDI device goes
    // before the windows do.
    qel_midi_timecode_sinks midi;
    midi.shift_clock = [](int delta_ms) {
        auto* app = dynamic_cast<qelApp*>(wxTheApp);
        if (app && app->main_frame() && app->main_frame()->canvas())
            app->main_frame()->canvas()->shift_clock(delta_ms);
    };
    // The playlist takes both from any thread; the editor outlives the MIDI
    // device (made before it, deleted after it).
    midi.external_timecode = [](const std::string& text) {
        if (g_editor)
            g_editor->playlist()->set_external_timecode(text);
    };
    midi.request_rewind = [] {
        if (g_editor)
            g_editor->playlist()->request_rewind();
    };
    qel_iomidi::set_timecode_sinks(midi);
    qel_iokeyboard::kiosk_mode = [] { return g_editor && g_editor->is_kiosk_mode(); };
    // The editor's kiosk button opens the kiosk dialog over the main window.
    qel_show_room_hooks().run_kiosk_dialog = [] {
        // The main window; tests, which have none, give the top window.
        auto* app = dynamic_cast<qelApp*>(wxTheApp);
        wxWindow* main = app && app->main_frame() ? app->main_frame() : wxTheApp->GetTopWindow();
        return qel_run_kiosk_dialog(main);
    };
    // A double click on the Live Editor tab runs File > Open Movie after
    // the click has been handled.
    qel_show_room_hooks().post_open_movie = [] {
        auto* app = dynamic_cast<qelApp*>(wxTheApp);
        wxWindow* main = app && app->main_frame() ? app->main_frame() : wxTheApp->GetTopWindow();
        if (main)
            main->GetEventHandler()->AddPendingEvent(wxCommandEvent(wxEVT_MENU, qelFrame::id_open_movie));
    };
    qel_show_room_hooks().open_media_dialog = [] {
        if (g_mediamanager)
            qel_open_media_dialog(*g_mediamanager, true);
    };
    // A new patch's name; a cancelled prompt answers none (an empty name
    // given with OK is a name).
    qel_set::ask_name = [](const std::string& offered) -> std::optional<std::string> {
        auto* app = dynamic_cast<qelApp*>(wxTheApp);
        wxWindow* main = app && app->main_frame() ? app->main_frame() : wxTheApp->GetTopWindow();
        wxTextEntryDialog dialog(main, wxGetTranslation("New Patch Name"), wxGetTranslation("Enter Patch Name"),
                                 wxString::FromUTF8(offered), wxTextEntryDialogStyle | wxCENTRE);
        if (dialog.ShowModal() != wxID_OK)
            return std::nullopt;
        return dialog.GetValue().utf8_string();
    };
    qel_show_room_hooks().update_title = [](bool saved) {
        if (auto* app = dynamic_cast<qelApp*>(wxTheApp))
            app->update_title(saved);
    };
    qel_show_room_hooks().set_current_file = [](const std::string& file) {
        if (auto* app = dynamic_cast<qelApp*>(wxTheApp))
            app->set_current_file(file);
    };
    // The timer idles while the Playlist menu's "Do only warps" is checked.
    qel_iotimer::do_only_warps = [] {
        auto* app = dynamic_cast<qelApp*>(wxTheApp);
        wxMenuBar* bar = app && app->main_frame() ? app->main_frame()->GetMenuBar() : nullptr;
        wxMenuItem* item = bar ? bar->FindItem(qelFrame::id_do_only_warps) : nullptr;
        return item && item->IsChecked();
    };
    // The controller map lies over the editor panel while its preload tab
    // shows; keys caught for a facet go the way canvas keys go.
    qel_programmablemap::preload_tab_shown = [] { return g_editor && g_editor->is_preload_tab_shown(); };
    qel_programmablemap::editor_box = [] {
        return g_editor ? qel_rect(g_editor->bboxx1, g_editor->bboxy1, g_editor->bboxx2, g_editor->bboxy2)
                        : qel_rect();
    };
    qel_charcatchingbutton::key_down = qelGLCanvas::OnKeyDown;
    qel_charcatchingbutton::key_up = qelGLCanvas::OnKeyUp;
    // A patch dropped on a facet is bound by its number.
    qel_mapfacet::patch_number = [](qel_widget& w) {
        auto* patch = dynamic_cast<qel_patch*>(&w);
        return patch ? patch->get_number() : -33;
    };
    // The windows settings' "do!" places the output window, when there is one.
    qel_dialogwindows::set_output_window_hook([]() -> wxWindow* {
        auto* app = dynamic_cast<qelApp*>(wxTheApp);
        return app ? app->output_frame() : nullptr;
    });
    install_osc_hooks();
}

qel_program::qel_program() = default;

qel_program::~qel_program()
{
    if (started_)
        shut_down();
}

void qel_program::start(stage last)
{
    if (started_)
        return;
    started_ = true;
    qel_record_main_thread();  // before any worker starts
    qel_install_room_hooks();
    // The staging folders a killed run left in the temporary folder go at
    // the next start, not only when this run next stages something.
    qel_remove_stale_staging_folders();
    for (int s = 0; s <= static_cast<int>(last); ++s)
        make(static_cast<stage>(s));
}

void qel_program::make(stage s)
{
    switch (s) {
    case stage::memory_pool:
        g_memorypool = qel_memorypool::acquire();  // needs nothing
        break;
    case stage::configuration:
        // Lifelong: the shutdown saves the configuration through it.
        g_configstore = qel_configstore::acquire();
        break;
    case stage::text:
        gltext_ = std::make_unique<qel_gltext>();  // needs the GL context
        g_gltext = gltext_.get();
        break;
    case stage::media_manager:
        // Needs the memory pool, the configuration and the GL context; starts
        // the cache threads.
        mediamanager_ = std::make_unique<qel_mediamanager>();
        g_mediamanager = mediamanager_.get();
        break;
    case stage::audio_manager:
        g_audiomanager = qel_audiomanager::acquire();  // needs the configuration
        break;
    case stage::effect_registry:
        effectregistry_ = std::make_unique<qel_effectregistry>();  // needs the GL context
        g_effectregistry = effectregistry_.get();
        break;
    case stage::mouse_listeners:
        g_mouselisteners = qel_mouselistener_registry::acquire();  // needs nothing
        break;
    case stage::address_resolver:
        g_address_resolver = qel_address_resolver::acquire();  // needs nothing
        break;
    case stage::widget_registry:
        // Needed by every widget below: each registers itself on creation.
        widgetreg_ = std::make_unique<qel_widgetreg>();
        g_widgetreg = widgetreg_.get();
        break;
    // The top-level widgets belong to the registry from here on, and their
    // registration order is their drawing order.
    case stage::track_manager:
        g_trackmanager = new qel_trackmanager();  // needs the registry
        break;
    case stage::layer_manager:
        g_layermanager = new qel_layermanager();  // needs the registry
        g_layermanager->make_top_level();
        g_trackmanager->make_top_level();
        break;
    case stage::render_output:
        g_render = new qel_render();  // needs the track manager
        g_render->make_top_level();
        break;
    case stage::set:
        g_set = new qel_set(0);  // needs the track manager and render output
        g_set->make_top_level();
        g_set->load_default_set();
        break;
    case stage::editor: {
        auto* editor = new qel_editor();  // needs the set and the media manager
        editor->make_top_level();
        // The default preload comes with the default set; quitting writes it
        // back (the editor's end).
        {
            qel_configref config;
            if (config->get_int(start_settings::set_path, start_settings::set_type_key,
                                start_settings::set_type_default) == start_settings::set_type_last)
                editor->preloadbank().load_default();
        }
        // The cache writer, already running, reads g_editor under this lock.
        std::lock_guard<std::mutex> lock(qel_cache_hooks_mutex());
        g_editor = editor;
        break;
    }
    case stage::generator_panel:
        g_linksunten = new qel_linksunten();  // needs the registry
        g_linksunten->make_top_level();
        break;
    case stage::skin:
        skin_ = std::make_unique<qel_skin>();  // needs the media manager
        g_skin = skin_.get();
        break;
    case stage::osc:
        osc_ = std::make_unique<qel_osc>();  // needs the address resolver
        g_osc = osc_.get();
        // Every device's posted events go out through it from now on.
        qel_iobase::set_distribution(
            [](const std::string& device, const std::string& key, float value, int type, int source) {
                if (g_osc)
                    g_osc->distribute_io_event(device, key, value, type, source);
            });
        break;
    case stage::io_devices: {
        // Needs the address resolver; the order is the devices' processing
        // order.
        auto add = [this](auto* device) {
            io_devices_.emplace_back(device);
            return device;
        };
        g_iomidi = add(new qel_iomidi());
        g_iotimer = add(new qel_iotimer());
        g_iokeyboard = add(new qel_iokeyboard());
        g_iotuio = add(new qel_iotuio());
        // The DMX device only when one of its interfaces is to open at
        // start-up; otherwise it stays absent and its users find null.
        bool dmx = false;
        {
            namespace k = qel_dmx_settings;
            qel_configref config;
            const bool artnet = config->get_bool(k::artnet_path, k::open_artnet, false);
            const bool usb_pro = config->get_bool(k::path, k::connect_on_start, false);
            dmx = artnet || usb_pro;
        }
        if (dmx)
            g_iodmx = add(new qel_iodmx());
        break;
    }
    case stage::controller_map:
        g_programmablemap = new qel_programmablemap();  // needs the IO devices
        g_programmablemap->make_top_level();
        break;
    }
}

template <class T>
void qel_program::delete_io_device(T*& global)
{
    qel_iobase* device = global;
    global = nullptr;
    if (!device)
        return;
    auto it = std::find_if(io_devices_.begin(), io_devices_.end(),
                           [device](const std::unique_ptr<qel_iobase>& d) { return d.get() == device; });
    if (it != io_devices_.end())
        io_devices_.erase(it);
    else
        delete device;  // a device made outside start-up
}

void qel_program::save_before_shutdown()
{
    // Guarded like the deletions: a failure here must not leave the worker
    // threads of the later steps running.
    qel_run_guarded("shutdown: counting the run", [] {
        qel_configref config;
        config->set_int("/stability/", "runcount", config->get_int("/stability/", "runcount", 0) + 1);
        wxLogMessage("shutdown after %d rendered frames", qel_frame_count);
    });
    // Where this run's frame time went, for whoever reads the log.
    qel_run_guarded("shutdown: frame step times", [this] { steps_.log_slowest(5); });
    qel_run_guarded("shutdown: saving the configuration", [] {
        if (g_configstore && !g_configstore->save_now()) {
            std::string why = qel_configstore::take_save_problem();
            if (why.empty())
                why = "the file could not be written";
            // The settings of this run are lost: say so where the operator
            // looks, not only in the terminal.
            qel_report_error("The settings could not be saved: " + why);
        }
    });
    qel_run_guarded("shutdown: saving the last set", [] {
        if (g_set)
            g_set->save_last_set();
    });
}

std::vector<std::string> qel_program::save_session_now()
{
    std::vector<std::string> problems;
    qel_run_guarded("saving the settings before quitting", [&problems] {
        if (g_configstore && !g_configstore->save_now()) {
            std::string why = qel_configstore::take_save_problem();
            if (why.empty())
                why = "the file could not be written";
            problems.push_back("The settings (" + g_configstore->file_path() + ") could not be saved: " + why);
        }
    });
    qel_run_guarded("saving the last set before quitting", [&problems] {
        std::string why;
        if (g_set && !g_set->write_last_set(why))
            problems.push_back(std::string("The last set (") + qel_set::last_set_file + ") could not be saved: " + why);
    });
    qel_run_guarded("saving the default preload bank before quitting", [&problems] {
        std::string why;
        if (g_editor && !g_editor->preloadbank().write_default(why))
            problems.push_back("The preload bank (" +
                               std::filesystem::path(qel_preloadbank::default_path()).lexically_normal().string() +
                               ") could not be saved: " + why);
    });
    return problems;
}

void qel_program::shut_down()
{
    if (shut_down_ || !started_)
        return;
    shut_down_ = true;
    // The stream stops asking for samples while the movies that feed it are
    // taken down.
    if (g_audiomanager)
        g_audiomanager->begin_shutdown();
    save_before_shutdown();

    // No device hands an event to the controller once it has gone (the MIDI
    // reader still posts until its device is deleted), and the cache writer,
    // which sends its replies through the controller from its own thread,
    // stops first (a chunk it was writing is left unfinished, as at any
    // stop).
    qel_iobase::set_distribution(nullptr);
    shutdown_step("cache writer", [] {
        if (g_mediamanager && g_mediamanager->compress_thread())
            g_mediamanager->compress_thread()->stop();
    });
    shutdown_step("OSC controller", [this] { delete_owned(osc_, g_osc); });
    shutdown_step("MIDI device", [this] { delete_io_device(g_iomidi); });
    shutdown_step("DMX device", [this] { delete_io_device(g_iodmx); });
    shutdown_step("keyboard device", [this] { delete_io_device(g_iokeyboard); });
    shutdown_step("TUIO device", [this] { delete_io_device(g_iotuio); });
    shutdown_step("timer device", [this] { delete_io_device(g_iotimer); });
    io_devices_.clear();
    shutdown_step("address resolver", [] { release_singleton(g_address_resolver); });
    // Deletes every top-level widget, the last registered first.
    shutdown_step("widget registry", [this] { delete_owned(widgetreg_, g_widgetreg); });
    // Gone with the registry, or never to be reached again if it failed.
    g_programmablemap = nullptr;
    g_linksunten = nullptr;
    {
        std::lock_guard<std::mutex> lock(qel_cache_hooks_mutex());
        g_editor = nullptr;
    }
    g_set = nullptr;
    g_render = nullptr;
    g_trackmanager = nullptr;
    g_layermanager = nullptr;
    shutdown_step("effect registry", [this] { delete_owned(effectregistry_, g_effectregistry); });
    // Joins the cache writer and reader threads and every decoder.
    shutdown_step("media manager", [this] { delete_owned(mediamanager_, g_mediamanager); });
    shutdown_step("skin", [this] { delete_owned(skin_, g_skin); });
    shutdown_step("text renderer", [this] { delete_owned(gltext_, g_gltext); });
    shutdown_step("audio manager", [] { release_singleton(g_audiomanager); });
    shutdown_step("mouse-listener registry", [] { release_singleton(g_mouselisteners); });
    shutdown_step("configuration", [] { release_singleton(g_configstore); });
    shutdown_step("memory pool", [] { release_singleton(g_memorypool); });
}

void qel_program::run_frame_steps(const std::function<void()>& show)
{
    steps_.run("GL tasks", [this] { gl_tasks_.drain(); });
    steps_.run("media", [] {
        if (g_mediamanager) {
            g_mediamanager->per_frame_update();
            g_mediamanager->housekeeping();
        }
    });
    // OSC and the IO devices are taken in as late as can be, right before
    // the widget pass renders, so what arrived during the steps above still
    // makes this frame.
    steps_.run("OSC", [] {
        if (g_osc)
            g_osc->poll();
    });
    steps_.run("IO devices", [] { process_all_io_devices(); });
    steps_.run("log flush", [] {
        if (auto* app = dynamic_cast<qelApp*>(wxTheApp))
            app->flush_log_window();
    });
    steps_.run("widgets", [] {
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        if (viewport[2] != 0 && viewport[3] != 0)
            qel_draw_widgets();
    });
    if (show)
        steps_.run("show", show);
}
