#include "mixer/qel_patch.h"
#include "mixer/qel_mixer_text.h"

#include "core/qel_base64.h"
#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_gl.h"
#include "media/qel_cached_media.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_track.h"
#include "mixer/qel_track_settings.h"
#include "mixer/qel_trackmanager.h"
#include "widgets/qel_control_links.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <FreeImage.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <tinyxml.h>

namespace {
// A "PreviewPic" may come from a set file somebody sent: a picture larger
// than this is not decoded at all (it would be cut to 256 x 128 anyway).
constexpr long long max_thumbnail_pixels = 4096LL * 4096LL;

struct bitmap_deleter {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
using bitmap = std::unique_ptr<FIBITMAP, bitmap_deleter>;

struct memory_deleter {
    void operator()(FIMEMORY* m) const { FreeImage_CloseMemory(m); }
};
using memory_stream = std::unique_ptr<FIMEMORY, memory_deleter>;

// An optional sign, then decimal digits only.
bool is_whole_number(const std::string& text)
{
    size_t i = text.size() > 1 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i >= text.size())
        return false;
    return std::all_of(text.begin() + static_cast<long>(i), text.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

const TiXmlElement* first_track(const TiXmlElement& patch)
{
    return patch.FirstChildElement("Track");
}
}

qel_patch::qel_patch() : fade_in_time(false), element_(std::make_unique<TiXmlElement>(element_name))
{
    set_label("Patch - drag to track or layermanager");
    make_preview_texture();
    if (g_widgetreg) {
        const qel_ptr<qel_widget> self(static_cast<qel_widget*>(this));
        play_button.set_receiver(self, report_play);
        delete_button.set_receiver(self, report_delete);
        // The "x" has an address as the set's patch ("/qel/set/3/Remove"),
        // so that dropped onto a controller map's key it is mapped there.
        add_child("Remove", &delete_button);
        title.set_receiver(self, report_title);
    }
    if (g_trackmanager)
        fade_in_mode_names_ = g_trackmanager->wipe_mode_names();
    fade_in_mode_choice.set_elements(&fade_in_mode_names_);
    fade_in_mode_choice.set_row_count(4);
    if (!fade_in_mode_names_.empty())
        fade_in_mode_choice.set_selection(0);
    fade_in_time.prefix = "FadeIn ";
    fade_in_time.shown_prefix = fade_in_time.prefix;
    fade_in_time.min_value = 0;
    fade_in_time.max_value = 30000;
    fade_in_time.step = 250;
    // The patch's field is too small for its own plus and minus buttons.
    fade_in_time.show_buttons = false;
    {
        qel_configref config;
        fade_in_time.set_int(config->get_int(qel_track_settings::path, qel_track_settings::fade_in_key,
                                             qel_track_settings::fade_in_default));
    }
    keep_running_label.set_text(qel_mixer_translated("Keep running clips"));
    keep_running_label.set_bboxx2(11.0f);
}

qel_patch::~qel_patch()
{
    release_preview_texture();
}

// --- Mouse and buttons -----------------------------------------------------------------

void qel_patch::handle_mouse_event(const qel_mouse_event& e)
{
    qel_widget::handle_mouse_event(e);
    if (e.kind == qel_mouse_press)
        dragged_ = false;
    else if (e.kind == qel_mouse_drag)
        dragged_ = true;
    // Let go over another patch's title or buttons, the drag lands on that
    // patch, as over the rest of its face.
    qel_widget* target = face_of(g_widgetreg ? g_widgetreg->drop_target.raw() : nullptr);
    if (const auto& highlight = qel_mixer_room_hooks().highlight_patch) {
        // The patch the drag would land on stands out until the drag ends.
        auto* other = e.kind == qel_mouse_drag ? dynamic_cast<qel_patch*>(target) : nullptr;
        if (e.kind == qel_mouse_drag || e.kind == qel_mouse_release)
            highlight(other == this ? nullptr : other);
    }
    if (e.kind != qel_mouse_release)
        return;
    // The patch's own controls are its face too (the title passes its
    // mouse events on as the patch's).
    const bool own = target == this || target == &title || target == &play_button || target == &delete_button;
    if (target && !own) {
        drop_onto(*target);
        return;
    }
    // Dragged and let go over nothing: neither a drop nor a click.
    if (!target && dragged_)
        return;
    if (open_position == 0.0f)
        open_velocity = 1.0f;
    else if (open_position == 1.0f)
        open_velocity = -1.0f;
}

qel_widget* qel_patch::face_of(qel_widget* w)
{
    auto* owner = w ? dynamic_cast<qel_patch*>(w->get_receiver().raw()) : nullptr;
    if (owner && (w == &owner->title || w == &owner->play_button || w == &owner->delete_button))
        return owner;
    return w;
}

bool qel_patch::drop_onto(qel_widget& target)
{
    qel_mixer_hooks& hooks = qel_mixer_room_hooks();
    switch (target.get_type()) {
    case qel_type_linksunten:
        if (hooks.delete_patch_later)
            hooks.delete_patch_later(this);
        return true;
    case qel_type_layermanager:
    case qel_type_editor:
        play_on_active_track();
        return true;
    case qel_type_patch:
        if (auto* other = dynamic_cast<qel_patch*>(&target); other && hooks.move_patch_before)
            hooks.move_patch_before(this, other);
        return true;
    case qel_type_track:
        if (auto* track = dynamic_cast<qel_track*>(&target))
            play_on(track);
        return true;
    case qel_type_mapfacet:
        qel_link_to_facet(&target, this);
        return true;
    case qel_type_patchreceiving_textbutton:
        if (hooks.patch_onto_sequence_receiver)
            hooks.patch_onto_sequence_receiver(this, &target);
        return true;
    default:
        return false;
    }
}

void qel_patch::play_on_active_track()
{
    if (g_trackmanager)
        play_on(g_trackmanager->get_active_track().raw());
}

void qel_patch::play_on(qel_track* track)
{
    if (!g_trackmanager)
        return;
    g_trackmanager->load_patch(this, track);
    if (g_widgetreg)
        g_widgetreg->grabbed = nullptr;
}

void qel_patch::on_child_changed(const qel_value_event& e)
{
    const int kind = static_cast<int>(e.kind);
    switch (static_cast<int>(e.sender_id)) {
    case report_play:
        if (kind == qel_mouse_release)
            play_on_active_track();
        break;
    case report_delete:
        if (kind == qel_mouse_release)
            if (const auto& later = qel_mixer_room_hooks().delete_patch_later)
                later(this);
        break;
    case report_title: {
        // The title is a handle of the patch: dragging or clicking it drags
        // or clicks the patch.
        qel_mouse_event face;
        face.kind = kind;
        handle_mouse_event(face);
        break;
    }
    default:
        break;
    }
}

// --- The snapshot -----------------------------------------------------------------------

void qel_patch::store_settings(TiXmlDocument& doc)
{
    element_->SetAttribute("fade_in_mode", get_fade_in_mode().c_str());
    element_->SetAttribute("fade_in_time", get_fade_in_time());
    element_->SetAttribute("keep_running", keeps_running() ? 1 : 0);
    element_->SetAttribute("title", title.get_text().c_str());
    TiXmlElement* track = element_->FirstChildElement("Track");
    if (track && !track->FirstChildElement("PreviewPic")) {
        qel_gl_scope gl;
        const qel_rgb_picture picture = read_thumbnail();
        const std::string data = picture.rgb.empty() ? std::string() : thumbnail_text(picture);
        // Without a picture now, a later save adds it.
        if (!data.empty()) {
            TiXmlElement preview("PreviewPic");
            preview.SetAttribute("data", data.c_str());
            track->InsertEndChild(preview);
        }
    }
    if (TiXmlElement* set = doc.FirstChildElement("QelvarothSet_V2_0"))
        set->InsertEndChild(*element_);
}

void qel_patch::load(const TiXmlElement& element)
{
    try {
        qel_gl_scope gl;
        element_ = std::make_unique<TiXmlElement>(element);
        load_settings(*element_);
        const TiXmlElement* track = first_track(*element_);
        const TiXmlElement* preview = track ? track->FirstChildElement("PreviewPic") : nullptr;
        const char* data = preview ? preview->Attribute("data") : nullptr;
        if (data)
            if (const std::optional<qel_rgb_picture> picture = thumbnail_from_text(data))
                write_thumbnail(*picture);
    } catch (...) {
        qel_report_error("Cannot load patch");
    }
}

void qel_patch::load_settings(const TiXmlElement& e)
{
    const char* mode = e.Attribute("fade_in_mode");
    int ms = 0;
    // Both or neither: a time without its mode is not this program's patch.
    if (mode && e.Attribute("fade_in_time")) {
        if (e.QueryIntAttribute("fade_in_time", &ms) == TIXML_SUCCESS)
            fade_in_time.set_int(ms);
        fade_in_mode_choice.set_selection_by_text(mode);
    }
    if (const char* text = e.Attribute("title"))
        title.set_text(text);
    int keep = 0;
    if (e.QueryIntAttribute("keep_running", &keep) == TIXML_SUCCESS)
        keep_running_toggle.set_value(keep != 0 ? 1.0f : 0.0f);
}

void qel_patch::add_element(const TiXmlElement& element)
{
    element_->InsertEndChild(element);
}

void qel_patch::copy_settings_from(const qel_patch& other)
{
    title.set_text(other.title.get_text());
    fade_in_mode_choice.set_selection(other.fade_in_mode_choice.get_selection());
    fade_in_time.set_int(other.fade_in_time.get_int());
    keep_running_toggle.set_value(const_cast<qel_patch&>(other).keeps_running() ? 1.0f : 0.0f);
}

void qel_patch::open_media()
{
    if (!g_mediamanager)
        return;
    for (const TiXmlElement* track = element_->FirstChildElement("Track"); track;
         track = track->NextSiblingElement("Track"))
        for (const TiXmlElement* clip = track->FirstChildElement("Clip"); clip; clip = clip->NextSiblingElement("Clip"))
            if (const char* movie = clip->Attribute("movie"))
                if (qel_cached_media* media = g_mediamanager->open_media(movie, false, false))
                    media->refillDecoderPool();
}

void qel_patch::set_number(int n)
{
    number_ = n;
    const std::string& text = title.get_text();
    if (text.empty() || is_whole_number(text))
        title.set_text(std::to_string(n));
}

// --- Thumbnail data ---------------------------------------------------------------------

std::string qel_patch::thumbnail_text(const qel_rgb_picture& picture)
{
    const size_t row_bytes = static_cast<size_t>(picture.width) * 3;
    if (picture.width <= 0 || picture.height <= 0 || picture.rgb.size() < row_bytes * picture.height)
        return std::string();
    bitmap image(FreeImage_Allocate(picture.width, picture.height, 24));
    if (!image)
        return std::string();
    // Unchanged bytes into rows whose own order is blue, green, red: the
    // stored file has red and blue exchanged, as every stored set has.
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(FreeImage_GetScanLine(image.get(), y), &picture.rgb[row_bytes * static_cast<size_t>(y)],
                    row_bytes);
    memory_stream memory(FreeImage_OpenMemory());
    if (!memory || !FreeImage_SaveToMemory(FIF_JPEG, image.get(), memory.get(), JPEG_DEFAULT))
        return std::string();
    BYTE* data = nullptr;
    DWORD size = 0;
    if (!FreeImage_AcquireMemory(memory.get(), &data, &size))
        return std::string();
    return base64Encode(data, size);
}

std::optional<qel_rgb_picture> qel_patch::thumbnail_from_text(const std::string& text)
{
    // Pieces between white space, each whole base64 on its own.
    std::string bytes;
    size_t at = 0;
    while (at < text.size()) {
        const size_t begin = text.find_first_not_of(" \t\r\n", at);
        if (begin == std::string::npos)
            break;
        size_t end = text.find_first_of(" \t\r\n", begin);
        if (end == std::string::npos)
            end = text.size();
        const std::optional<std::string> piece = base64Decode(text.substr(begin, end - begin));
        if (!piece)
            return std::nullopt;
        bytes += *piece;
        at = end;
    }
    if (bytes.empty())
        return std::nullopt;
    // Thumbnails are written as JPEG only; nothing else (a set file or patch
    // blob may come from anybody) reaches the picture library's other
    // readers. A JPEG file starts with its start-of-image marker.
    if (bytes.size() < 3 || static_cast<unsigned char>(bytes[0]) != 0xff ||
        static_cast<unsigned char>(bytes[1]) != 0xd8 || static_cast<unsigned char>(bytes[2]) != 0xff)
        return std::nullopt;
    memory_stream memory(
        FreeImage_OpenMemory(reinterpret_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())));
    if (!memory)
        return std::nullopt;
    const FREE_IMAGE_FORMAT format = FIF_JPEG;
    if (FreeImage_GetFileTypeFromMemory(memory.get(), 0) != format)
        return std::nullopt;
    {
        // The header first: a picture claiming a huge size is not decoded.
        FreeImage_SeekMemory(memory.get(), 0, SEEK_SET);
        bitmap header(FreeImage_LoadFromMemory(format, memory.get(), FIF_LOAD_NOPIXELS));
        if (!header || static_cast<long long>(FreeImage_GetWidth(header.get())) *
                               static_cast<long long>(FreeImage_GetHeight(header.get())) >
                           max_thumbnail_pixels)
            return std::nullopt;
    }
    FreeImage_SeekMemory(memory.get(), 0, SEEK_SET);
    bitmap image(FreeImage_LoadFromMemory(format, memory.get(), 0));
    if (!image || FreeImage_GetBPP(image.get()) != 24)
        return std::nullopt;
    qel_rgb_picture out;
    out.width = std::min(static_cast<int>(FreeImage_GetWidth(image.get())), preview_width);
    out.height = std::min(static_cast<int>(FreeImage_GetHeight(image.get())), preview_height);
    if (out.width <= 0 || out.height <= 0)
        return std::nullopt;
    const size_t row_bytes = static_cast<size_t>(out.width) * 3;
    out.rgb.resize(row_bytes * static_cast<size_t>(out.height));
    // The picture's own byte order taken as red, green, blue: this undoes
    // the exchange made when storing.
    for (int y = 0; y < out.height; ++y)
        std::memcpy(&out.rgb[row_bytes * static_cast<size_t>(y)], FreeImage_GetScanLine(image.get(), y), row_bytes);
    return out;
}

// --- Animation ------------------------------------------------------------------------------

void qel_patch::step_animation()
{
    const float p = open_position + open_step * open_velocity;
    if (p >= 0.0f && p <= 1.0f) {
        open_position = p;
    } else {
        open_velocity = 0.0f;
        open_position = std::clamp(p, 0.0f, 1.0f);
    }
}
