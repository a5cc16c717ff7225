/*
 * Holds the controls of the mixer's final output and prepares what its drawing needs: the faders,
 * the final effect, their saving and loading, the GLSL text that mixes the tracks, and each
 * track's current texture. build_controls() gives the faders, the effect list, Reset and the
 * keystone switch a report id, and on_child_changed() acts on the ones that need it. final_effect_
 * names the effect that runs; the list is only its display, and unloaded_final_effect_ keeps a
 * saved effect that is not installed. wipe_program_sources() numbers its tracks from the order of
 * the modes it is given, and collect_track_inputs() lists the tracks in track manager order.
 */
#include "mixer/qel_render.h"

#include "core/qel_gl.h"
#include "core/qel_helpers.h"
#include "core/qel_log.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_clip.h"
#include "mixer/qel_effectregistry.h"
#include "mixer/qel_gl_program_check.h"
#include "mixer/qel_layer.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_mixer_text.h"
#include "mixer/qel_track.h"
#include "mixer/qel_trackmanager.h"
#include "platform/qel_framebuffer.h"

#include <algorithm>
#include <cctype>
#include <tinyxml.h>
#include <wx/intl.h>

namespace {

// The start values, which are also the faders' double-click values: a
// neutral transform at full opacity.
constexpr float start_scale = 0.2f;     // 5 x 0.2 = 1
constexpr float start_scale_xy = 0.5f;  // ratio 1
constexpr float start_translation = 0.5f;
constexpr float start_rotation = 0.0f;
constexpr float start_opacity = 1.0f;

// Static, because the list is handed the address of this vector, which has to outlive the call.
const std::vector<std::string>& no_effect_names()
{
    static const std::vector<std::string> none;
    return none;
}
}

// Without a track manager both the code and the names are empty, and wipe_program_sources() then
// weights each track by its fader.
qel_render::qel_render()
    : qel_render(g_trackmanager ? g_trackmanager->wipe_code() : std::string(),
                 g_trackmanager ? g_trackmanager->wipe_mode_names() : std::vector<std::string>())
{
}

// sliders_ stores the addresses of this object's own faders, so they hold only while the object
// stays where it is. Its order differs from that of fader_elements(), so an index into one does
// not fit the other.
qel_render::qel_render(std::string wipe_code, std::vector<std::string> wipe_names)
    : wipe_code_(std::move(wipe_code)),
      wipe_names_(std::move(wipe_names)),
      sliders_{&scale_xy_, &scale_, &opacity_, &translation_x_, &translation_y_, &rotation_}
{
    set_label("render: output preview window");
    set_name("/qel/render");
    build_controls();
}

void qel_render::build_controls()
{
    const qel_ptr<qel_widget> self(this);
    // A new fader also needs an entry in reset_transforms(), in the undo snapshot of Reset and in
    // fader_elements(), or it would have no start value, not be undone or not be saved.
    const struct {
        qel_slider_ext* fader;
        const char* label;
        const char* name;
        double lo, hi;
        float start;
        int report_id;
    } faders[] = {
        {&opacity_, "Opacity", "/qel/render/opacity", 0.0, 1.0, start_opacity, report_opacity},
        {&scale_, "Scale", "/qel/render/scale", 0.0, 500.0, start_scale, report_scale},
        {&scale_xy_, "ScaleXY", "/qel/render/scalexy", 0.0, 1.0, start_scale_xy, report_scale_xy},
        {&translation_x_, "TranslationX", "/qel/render/translationx", -1.0, 1.0, start_translation,
         report_translation_x},
        {&translation_y_, "TranslationY", "/qel/render/translationy", -1.0, 1.0, start_translation,
         report_translation_y},
        {&rotation_, "Rotation", "/qel/render/rotation", 0.0, 360.0, start_rotation, report_rotation},
    };

    // The list gets the address of the registry's own name vector, or of an empty one when there
    // is no registry.
    effect_list_.set_elements(g_effectregistry ? &g_effectregistry->final_effect_names() : &no_effect_names());
    effect_list_.set_row_count(12);
    // The list shows what runs: no final effect until one is chosen.
    effect_list_.set_selection_by_text(final_effect_);
    effect_list_.set_bboxx2(20.0f);
    add_child("effect", &effect_list_);
    effect_list_.set_name("/qel/render/effect");
    effect_list_.set_receiver(self, report_effect);

    for (const auto& f : faders) {
        add_child(f.label, f.fader);
        f.fader->set_name(f.name);
        f.fader->set_receiver(self, f.report_id);
        f.fader->set_range(f.lo, f.hi);
        // The title is read back from the fader, so add_child(), which is given the label, has to
        // come first.
        f.fader->set_title(f.fader->get_label());
        f.fader->set_bboxx2(16.0f);
    }
    // Comes after the loop so that the start values are set under the final ranges.
    reset_transforms();

    add_child("Reset", &reset_);
    reset_.set_name("/qel/render/reset");
    reset_.set_receiver(self, report_reset);
    // A Reset by hand is one undo step: undoing it puts the faders back.
    reset_.set_undo_snapshot([this] {
        // Has to name the same faders as reset_transforms(); one left out would stay at its start
        // value after an undo.
        return qel_snapshot_of_faders({&rotation_, &translation_y_, &translation_x_, &opacity_, &scale_, &scale_xy_});
    });
    reset_.set_text(qel_mixer_translated("Reset"));
    reset_.set_bboxx2(6.0f);

    keystone_switch_.set_receiver(self, report_keystone_switch);
    // The text is otherwise changed only by a report from the switch, so text and value are set
    // here as a matching pair.
    keystone_switch_.set_text(qel_mixer_translated("Normal"));
    keystone_switch_.set_value(0.0f);
    preview_finalfx_.set_value(1.0f);
    preview_finalfx_caption_.set_text(qel_mixer_translated("Preview FinalFX"));
    open_effects_.set_value(0.0f);
    open_transforms_.set_value(0.0f);
}

// Stores the start values as values and as double-click values.
void qel_render::reset_transforms()
{
    // Serves both the first setup and the Reset button, so the two cannot drift apart. The final
    // effect is not touched.
    const std::pair<qel_slider_ext*, float> starts[] = {
        {&rotation_, start_rotation},       {&translation_y_, start_translation}, {&translation_x_, start_translation},
        {&opacity_, start_opacity},         {&scale_, start_scale},               {&scale_xy_, start_scale_xy},
    };
    for (const auto& s : starts) {
        s.first->set_value(s.second);
        s.first->set_value2(s.second);
    }
}

qel_render::~qel_render()
{
    // Another render may have become the global one by now, and its pointer must survive this
    // destructor.
    if (g_render == this)
        g_render = nullptr;
    // The registry looks up effect parameters by owner address, so this owner has to be released
    // before its address becomes stale.
    if (g_effectregistry)
        g_effectregistry->release_owner(this);
    delete_gl_program(program_, vertex_shader_, fragment_shader_);
}

void qel_render::on_child_changed(const qel_value_event& e)
{
    if (e.kind != 1.0f)
        return;  // fader moves (kind 4) are read every frame instead
    switch (static_cast<int>(e.sender_id)) {
    case report_reset:
        reset_transforms();
        break;
    case report_effect:
        // The name is stored rather than the row, so refilling the list later does not change
        // which effect runs.
        final_effect_ = effect_list_.get_text();
        // A choice made by hand replaces the effect kept from a file; otherwise save_xml() would
        // go on writing the kept one.
        unloaded_final_effect_.reset();
        break;
    case report_keystone_switch:
        keystone_switch_.set_text(qel_mixer_translated(keystone_switch_.get_value() > 0.5f ? "Keystone" : "Normal"));
        break;
    default:
        break;
    }
}

bool qel_render::handle_osc_message(const std::vector<qel_osc_argument>& args, const std::string& text)
{
    // A non-empty text means the message id takes the first argument, so the command is looked for
    // at index 1 instead of 0.
    const size_t first = text.empty() ? 0 : 1;
    if (first < args.size() && args[first].type == 's' && qel_equal_ignoring_case(args[first].s, "preview")) {
        int w = 0, h = 0;
        qel_mixer_render_size(w, h);
        // The picture fills only part of a power-of-two texture, and the reply must be cropped to
        // it: 1920 x 1080 in 2048 x 2048 gives 0.9375 and about 0.527.
        send_preview(args, text, w / qel_next_power_of_two_float(static_cast<unsigned>(w)),
                     h / qel_next_power_of_two_float(static_cast<unsigned>(h)), 80);
        return true;
    }
    return qel_widget::handle_osc_message(args, text);
}

// A value given to the render as a widget also moves the opacity fader. get_opacity() reads the
// fader, so moving that directly counts as well.
void qel_render::set_value(float v)
{
    qel_widget::set_value(v);
    opacity_.set_value(v);
}

float qel_render::get_opacity()
{
    return opacity_.get_value();
}

qel_ptr<qel_widget> qel_render::get_effect_parameter(int index)
{
    if (!g_effectregistry)
        return {};
    // Parameters are looked up by effect name and owner, so the result belongs to this render and
    // to the effect now running.
    return g_effectregistry->get_parameter(final_effect_, this, index);
}

// --- "RenderOutput" ------------------------------------------------------------

// The faders' elements in "RenderOutput", in document order.
std::array<std::pair<const char*, qel_slider_ext*>, 6> qel_render::fader_elements()
{
    // save_xml() and load_xml() both go through this table. The element names are part of the file
    // format: after a rename, the value in an existing file would not be found and the fader would
    // keep its current one.
    return {{{"slider_opacity", &opacity_},
             {"slider_scale", &scale_},
             {"slider_scaleratio", &scale_xy_},
             {"slider_rotation", &rotation_},
             {"slider_translationX", &translation_x_},
             {"slider_translationY", &translation_y_}}};
}

void qel_render::save_xml(TiXmlElement* parent)
{
    if (!parent)
        return;
    auto* element = new TiXmlElement("RenderOutput");
    for (const auto& f : fader_elements()) {
        auto* child = new TiXmlElement(f.first);
        f.second->save_xml(child);
        // LinkEndChild() takes ownership of the new element, so nothing is deleted here.
        element->LinkEndChild(child);
    }
    // The effect that runs, whatever the list happens to show (a list
    // refilled by a rescan keeps its row, not its name).
    if (unloaded_final_effect_) {
        // InsertEndChild() adds a copy, so the kept element is still there for the next save.
        element->InsertEndChild(*unloaded_final_effect_);
    } else {
        auto* effect = new TiXmlElement("FinalFX");
        effect->SetAttribute("name", final_effect_);
        if (g_effectregistry && !final_effect_.empty())
            g_effectregistry->save_parameters(final_effect_, this, effect);
        element->LinkEndChild(effect);
    }
    qel_widget::save_xml(element);
    parent->LinkEndChild(element);
}

void qel_render::load_xml(const TiXmlElement* element, int generation)
{
    if (!element)
        return;
    load_generation = generation;
    for (const auto& f : fader_elements()) {
        const TiXmlElement* child = element->FirstChildElement(f.first);
        // The fader's own data sits one level below its named element. A missing or empty element
        // leaves the fader as it is.
        if (child && child->FirstChildElement())
            f.second->load_xml(child->FirstChildElement(), generation);
    }
    const TiXmlElement* effect = element->FirstChildElement("FinalFX");
    // The faders are loaded by this point, so a file without a final effect still restores them.
    if (!effect || !g_effectregistry)
        return;
    const char* name_attribute = effect->Attribute("name");
    const std::string name = name_attribute ? name_attribute : "";
    const std::vector<std::string>& names = g_effectregistry->final_effect_names();
    // If "blur" runs and the file names "glow", which is not installed, blur goes on running, but
    // the next save writes glow back with the parameters it had.
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        // Not installed: the current effect stays, and a named one is kept
        // for the next save.
        if (!name.empty())
            unloaded_final_effect_ = std::make_unique<TiXmlElement>(*effect);
        return;
    }
    unloaded_final_effect_.reset();
    final_effect_ = name;
    // Only brings the display in line; the effect was already switched by the assignment above.
    effect_list_.set_selection_by_text(name);
    int index = 0;
    // Parameters are matched by their position in the file, not by name, so their order has to
    // stay the same between saving and loading.
    for (const TiXmlElement* p = effect->FirstChildElement(); p; p = p->NextSiblingElement(), ++index)
        g_effectregistry->load_parameter(name, index, this, p, generation);
}

// --- The wipe program's text -----------------------------------------------------

namespace {
// A wipe-mode name becomes part of two GLSL function names.
bool usable_wipe_name(const std::string& name)
{
    if (name.empty())
        return false;
    // The cast is needed because isalnum() is undefined for negative values, which a plain char
    // can hold in non-ASCII text. A leading digit is fine, as the name always follows "coord_" or
    // "color_".
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}
}

// Builds text from its arguments alone and makes no GL calls. There is one texture, one fader
// value and one wipe mode per entry of modes; out.problem keeps the first trouble found, and the
// program is still completed with a substitute.
qel_wipe_sources qel_render::wipe_program_sources(const std::string& wipe_code,
                                                  const std::vector<std::string>& names,
                                                  const std::vector<int>& modes, bool as_keystone_output)
{
    const size_t n = modes.size();
    qel_wipe_sources out;
    out.vertex = "void main(void)\n{\ngl_Position= gl_ModelViewProjectionMatrix * gl_Vertex;\n"
                 "gl_FrontColor = gl_Color;\n";
    for (size_t i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        out.vertex += "gl_TexCoord[" + k + "] = gl_MultiTexCoord" + k + ";\n";
    }
    out.vertex += "} //vertexshader end\n";

    // TCSCALE first: the wipe functions get coordinates up to it and may
    // need it to place an edge.
    out.fragment = "uniform vec2 TCSCALE;\n" + wipe_code;
    for (size_t i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        out.fragment += "uniform sampler2D TSAMP" + k + ";\nuniform float TSTAT" + k + ";\n";
    }
    out.fragment += "void main(void)\n{\n";
    for (size_t i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        const std::string track = "track " + std::to_string(i + 1);
        std::string m;
        if (!names.empty()) {
            const int last = static_cast<int>(names.size()) - 1;
            // A mode outside the list takes the nearest end: with 5 names, 7 becomes 4 and -1
            // becomes 0.
            const int mode = std::clamp(modes[i], 0, last);
            if (mode != modes[i] && out.problem.empty())
                out.problem = "Wipe mode " + std::to_string(modes[i]) + " of " + track +
                              " does not exist; it uses \"" + names[static_cast<size_t>(mode)] + "\"";
            m = names[static_cast<size_t>(mode)];
            if (!usable_wipe_name(m)) {
                if (out.problem.empty())
                    out.problem = "Wipe mode \"" + m + "\" of " + track +
                                  " cannot name GLSL functions (letters, digits and \"_\" only); the track is "
                                  "faded by its fader instead";
                // The emptied name sends this track to the fader-weighted branch below, so no call
                // to an invalid function name gets into the shader.
                m.clear();
            }
        }
        if (m.empty()) {
            // No usable wipe mode (none were read, or its name cannot be a
            // function's): the track is weighted by its fader, as "fade"
            // does, so a crossfade still works.
            out.fragment += "\tvec4 c" + k + " = texture2D(TSAMP" + k + ",gl_TexCoord[0].xy);\n";
            out.fragment += "\tc" + k + " *= vec4(TSTAT" + k + ");\n";
            continue;
        }
        // For the second track with mode "fade" this samples TSAMP1 at coord_fade(TSTAT1, ...),
        // and the next line multiplies the result by color_fade(TSTAT1, ...). The wipe code has to
        // define both functions for each usable name, or the program will not compile.
        out.fragment += "\tvec4 c" + k + " = texture2D(TSAMP" + k + ",coord_" + m + "(TSTAT" + k +
                        ",gl_TexCoord[0].xy));\n";
        out.fragment += "\tc" + k + " *= color_" + m + "(TSTAT" + k + ", gl_TexCoord[0].xy,c" + k + ");\n";
    }
    // Without tracks the sum is opaque black, which keeps the expression valid. Otherwise the
    // weighted tracks are simply added: three of them give c0 + c1 + c2.
    std::string sum = n == 0 ? "vec4(0.0, 0.0, 0.0, 1.0)" : "c0";
    for (size_t i = 1; i < n; ++i)
        sum += " + c" + std::to_string(i);
    out.fragment += "\tvec4 outcol = gl_Color * (" + sum + ");\n";
    // The rounding shows in the result: white at alpha 0.5 is stored as colour 255 and alpha 128,
    // becomes 128 and 191 after the first pass, and 96 and 207 after the second.
    if (as_keystone_output) {
        // Each step as the blend unit does it on 8-bit pictures: the colour
        // clamped and stored, laid over opaque black with its alpha, stored,
        // and laid over opaque black once more.
        out.fragment +=
            "\tvec4 kq = floor(clamp(outcol, 0.0, 1.0) * 255.0 + 0.5) / 255.0;\n"
            "\tkq = floor(vec4(kq.rgb * kq.a, kq.a * kq.a + (1.0 - kq.a)) * 255.0 + 0.5) / 255.0;\n"
            "\toutcol = floor(vec4(kq.rgb * kq.a, kq.a * kq.a + (1.0 - kq.a)) * 255.0 + 0.5) / 255.0;\n";
    }
    out.fragment += "gl_FragColor = outcol;\n}\n";
    return out;
}

// Gives one input per track in track order, so an entry's index matches the number in TSAMP and
// TSTAT if the modes are passed on in this order. The list is cleared first and stays empty
// without a track manager.
void qel_render::collect_track_inputs(std::vector<qel_wipe_input>& inputs)
{
    inputs.clear();
    if (!g_trackmanager)
        return;
    const int count = g_trackmanager->get_track_count();
    // Every clip renders before any track composites: a clip shown on two
    // tracks must be current for both.
    for (int i = 0; i < count; ++i) {
        qel_ptr<qel_track> track = g_trackmanager->get_track(i);
        for (int slot = 0; slot < qel_track::slot_count; ++slot) {
            // Slots without a layer and layers without a clip are skipped, as they have nothing to
            // render.
            qel_ptr<qel_layer> layer = track->get_layer(slot);
            if (layer.is_null())
                continue;
            qel_ptr<qel_clip> clip = layer->get_clip();
            if (!clip.is_null())
                clip->render();
        }
    }
    for (int i = 0; i < count; ++i) {
        qel_ptr<qel_track> track = g_trackmanager->get_track(i);
        track->composite();
        // The texture is asked for only after composite(), so that the entry refers to this
        // frame's result.
        inputs.push_back({track->get_texture(), track->get_value(), track->get_wipe_mode()});
    }
}
