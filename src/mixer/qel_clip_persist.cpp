// The clip's "Clip" element, its copying, the values it lists for the OSC
// mirror and its remote commands. Main thread; no GL here.
#include "mixer/qel_clip.h"

#include "core/qel_configstore.h"
#include "core/qel_globals.h"
#include "core/qel_helpers.h"
#include "core/qel_number.h"
#include "core/qel_remote_log.h"
#include "core/qel_xml.h"
#include "media/qel_cached_media.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_effectregistry.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_mixer_hooks.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_control_links.h"
#include "widgets/qel_iconbutton.h"
#include "widgets/qel_osc_dispatch.h"
#include "widgets/qel_slider.h"

#include <osc/OscOutboundPacketStream.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace {
constexpr const char* clips_path = "/audiomanager/clips/";
constexpr const char* cascading_fade_key = "use_cascading_fade";
constexpr bool cascading_fade_default = true;
constexpr const char* osc_path = "/osc/";
// Written only for a clip standing still: where it stands, and the speed a
// oneshot ran with before it stopped at its end.
constexpr const char* standing_position_key = "standingPosition";
constexpr const char* stopped_speed_key = "stoppedSpeed";
// Older remote setups send "clear" for other purposes; they switch it off.
constexpr const char* ignore_clear_key = "ignore_old_BO";

// The reply is built in a buffer of this size; a longer one is not sent.
constexpr size_t reply_buffer_bytes = 8192;

// The slider wrappers of the element, in the order they are written.
struct slider_slot {
    const char* wrapper;
    qel_slider& (qel_clip::*slider)();
};
const slider_slot slider_slots[] = {
    {"slider_begin", &qel_clip::keyin},  {"slider_end", &qel_clip::keyout},
    {"slider_pos", &qel_clip::scrub},    {"slider_speed", &qel_clip::speed},
    {"slider_mode", &qel_clip::mode},
};

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Reads an int attribute; missing or unreadable gives fallback.
int int_attribute(const TiXmlElement* e, const char* name, int fallback)
{
    int v = 0;
    return e->QueryIntAttribute(name, &v) == TIXML_SUCCESS ? v : fallback;
}
}

bool qel_clip::names_media(const char* movie)
{
    if (!movie || !*movie)
        return false;
    return lower(movie) != "null";
}

// --- "Clip" -----------------------------------------------------------------------

void qel_clip::save_xml(TiXmlElement* parent)
{
    if (!parent)
        return;
    TiXmlElement clip("Clip");
    if (media_)
        clip.SetAttribute("movie", media_->media_file.c_str());
    else if (!missing_media_.empty())
        clip.SetAttribute("movie", missing_media_.c_str());
    writeDoubleAttribute(&clip, "currentFrame", current_frame_);
    writeDoubleAttribute(&clip, "scale", zoom_);
    writeDoubleAttribute(&clip, "transX", x_);
    writeDoubleAttribute(&clip, "transY", y_);
    writeDoubleAttribute(&clip, "clip_audio_fade", audio_volume_);
    clip.SetAttribute("asio_index_channel", audio_channel_);
    clip.SetAttribute("use_cascading_fade", cascade_toggle_->qel_widget::get_value() > 0.5f ? 1 : 0);
    // A clip standing still (stopped, paused, a oneshot that ran out) comes
    // back on the picture it shows, and a run-out oneshot copied later plays
    // again at the speed it ran with. Readers that know neither start the
    // clip at KeyIn, as they start a playing one.
    if (media_ && get_speed() == 0.0f) {
        writeDoubleAttribute(&clip, standing_position_key, position_->get_value());
        writeDoubleAttribute(&clip, stopped_speed_key, stopped_speed_);
    }
    // Without the file it could not open, the clip knows neither where it
    // stood nor anything else only media gives: those go back as read.
    for (const auto& [name, value] : missing_media_attributes_)
        if (!clip.Attribute(name.c_str()))
            clip.SetAttribute(name.c_str(), value.c_str());

    for (const slider_slot& s : slider_slots) {
        TiXmlElement wrapper(s.wrapper);
        (this->*s.slider)().save_xml(&wrapper);
        clip.InsertEndChild(wrapper);
    }
    take_back_unmade_effects();
    TiXmlElement batch("fxbatch");
    for (size_t slot = 0; slot < effects_.size(); ++slot) {
        const std::string& name = effects_[slot];
        TiXmlElement fx("fx");
        fx.SetAttribute("name", name.c_str());
        const bool saved = g_effectregistry && g_effectregistry->save_parameters(name, this, &fx);
        const TiXmlElement* unmade = saved ? nullptr : unmade_effect(slot);
        batch.InsertEndChild(unmade ? *unmade : fx);
    }
    clip.InsertEndChild(batch);
    qel_widget::save_xml(&clip);
    parent->InsertEndChild(clip);
}

void qel_clip::load_xml(const TiXmlElement* element, int generation)
{
    if (!element)
        return;
    // A number that is no finite float (a hand-cut file, another machine's
    // patch) keeps what the clip has.
    const auto read_float = [element](const char* name, float& to) {
        double v = 0.0;
        if (readDoubleAttribute(element, name, &v))
            if (const std::optional<float> f = qel_finite_float(v))
                to = *f;
    };
    current_frame_ = 0.0f;
    read_float("currentFrame", current_frame_);
    read_float("scale", zoom_);
    read_float("transX", x_);
    read_float("transY", y_);
    target_zoom_ = zoom_;
    target_x_ = x_;
    target_y_ = y_;

    const char* movie = element->Attribute("movie");
    if (movie) {
        qel_progress_set_text1(movie);
        qel_progress_set_text2(wxGetTranslation("( Loading .. )").utf8_string());
    }
    set_media(movie && g_mediamanager ? g_mediamanager->open_media(movie) : nullptr);
    if (!media_ && names_media(movie)) {
        missing_media_ = movie;
        for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
            missing_media_attributes_.emplace_back(a->Name(), a->Value());
        select_media_in_lists();
    }

    // A hand-cut element may lack any of these parts: what is missing keeps
    // its current state rather than reading through a null element.
    if (const TiXmlElement* inner = element->FirstChildElement("InnerWidget"))
        qel_widget::load_xml(inner, generation);
    for (const slider_slot& s : slider_slots) {
        const TiXmlElement* wrapper = element->FirstChildElement(s.wrapper);
        const TiXmlElement* slider = wrapper ? wrapper->FirstChildElement() : nullptr;
        if (!slider)
            continue;
        (this->*s.slider)().load_xml(slider, generation);
        if (s.slider == &qel_clip::scrub)
            position_->load_xml(slider, generation);
    }
    // A playing clip starts at KeyIn; one saved standing still, and still
    // standing as loaded, stands where it stood.
    double standing = 0.0;
    const std::optional<float> standing_at = readDoubleAttribute(element, standing_position_key, &standing)
                                                 ? qel_finite_float(standing)
                                                 : std::nullopt;
    if (media_ && standing_at && get_speed() == 0.0f) {
        position_->set_value(*standing_at);
        restart_timing();
    } else {
        rewind();
    }
    double stopped = 0.0;
    if (readDoubleAttribute(element, stopped_speed_key, &stopped))
        if (const std::optional<float> f = qel_finite_float(stopped))
            stopped_speed_ = *f;
    relabel_mode();

    if (const TiXmlElement* batch = element->FirstChildElement("fxbatch")) {
        std::vector<std::string> names;
        unmade_effects_.clear();
        for (const TiXmlElement* fx = batch->FirstChildElement("fx"); fx; fx = fx->NextSiblingElement("fx")) {
            const char* name = fx->Attribute("name");
            names.emplace_back(name ? name : "");
            bool made = true;
            int index = 0;
            for (const TiXmlElement* p = fx->FirstChildElement(); p; p = p->NextSiblingElement(), ++index)
                made = g_effectregistry && g_effectregistry->load_parameter(names.back(), index, this, p, generation);
            unmade_effects_.push_back(name && !made ? std::make_shared<const TiXmlElement>(*fx) : nullptr);
        }
        // An "fxbatch" without "fx" keeps "0-No-Effect" in slot 0: rendering
        // reads slot 0 unconditionally.
        set_effect_list(std::move(names));
    }

    // Elements written before these attributes existed play with sound and
    // with the configured fade instead of silently.
    audio_volume_ = 1.0;
    if (element->Attribute("clip_audio_fade"))
        readDoubleAttribute(element, "clip_audio_fade", &audio_volume_);
    audio_channel_ = int_attribute(element, "asio_index_channel", 0);
    bool cascade = false;
    {
        qel_configref config;
        cascade = config->get_bool(clips_path, cascading_fade_key, cascading_fade_default);
    }
    cascade = int_attribute(element, "use_cascading_fade", cascade ? 1 : 0) != 0;
    cascade_toggle_->set_value(cascade ? 1.0f : 0.0f);
    sync_audio_controls();
    publish_sync_state();
}

bool qel_clip::has_same_media(const TiXmlElement* element)
{
    if (!media_ || !element)
        return false;
    const char* movie = element->Attribute("movie");
    if (!movie)
        return false;
    return media_->media_file == qel_mediamanager::normalise_path(movie);
}

const TiXmlElement* qel_clip::unmade_effect(size_t slot) const
{
    if (slot >= effects_.size() || slot >= unmade_effects_.size() || !unmade_effects_[slot])
        return nullptr;
    const TiXmlElement* fx = unmade_effects_[slot].get();
    const char* name = fx->Attribute("name");
    return name && effects_[slot] == name ? fx : nullptr;
}

void qel_clip::take_back_unmade_effects()
{
    if (!g_effectregistry)
        return;
    for (size_t slot = 0; slot < unmade_effects_.size(); ++slot) {
        const TiXmlElement* fx = unmade_effect(slot);
        if (!fx)
            continue;
        const std::string& name = effects_[slot];
        if (!g_effectregistry->find(name) || !g_effectregistry->ensure_loaded(name))
            continue;
        int index = 0;
        for (const TiXmlElement* p = fx->FirstChildElement(); p; p = p->NextSiblingElement(), ++index)
            g_effectregistry->load_parameter(name, index, this, p, qel_clock_ms);
        unmade_effects_[slot].reset();
    }
}

// --- Copying ----------------------------------------------------------------------

void qel_clip::copy_from(qel_clip& other)
{
    if (&other == this)
        return;
    set_media(other.media_);
    if (!media_) {
        missing_media_ = other.missing_media_;
        missing_media_attributes_ = other.missing_media_attributes_;
        select_media_in_lists();
    }
    keyin_->set_value(other.keyin_->get_value());
    keyout_->set_value(other.keyout_->get_value());

    // A stopped clip hands on neither; a oneshot that ran out plays again
    // at the speed it had.
    const std::string mode_name = other.get_mode_name();
    if (mode_name == "oneshot" && other.get_speed() == 0.0f) {
        speed_->set_value(static_cast<float>((other.stopped_speed_ + 5.0) / 10.0));
        mode_->set_value(other.mode_->get_value());
    } else if (mode_name != "stop") {
        speed_->set_value(other.speed_->get_value());
        mode_->set_value(other.mode_->get_value());
    }

    position_->set_value(other.position_->get_value());
    current_frame_ = other.current_frame_;
    set_effect_list(other.effects_);
    unmade_effects_ = other.unmade_effects_;
    if (g_effectregistry) {
        for (const std::string& name : effects_) {
            TiXmlElement fx("fx");
            if (!g_effectregistry->save_parameters(name, &other, &fx))
                continue;
            int index = 0;
            for (const TiXmlElement* p = fx.FirstChildElement(); p; p = p->NextSiblingElement(), ++index)
                g_effectregistry->load_parameter(name, index, this, p, qel_clock_ms);
        }
    }

    audio_channel_ = other.audio_channel_;
    audio_volume_ = other.audio_volume_;
    cascade_toggle_->set_value(other.cascade_toggle_->qel_widget::get_value() > 0.5f ? 1.0f : 0.0f);
    sync_audio_controls();
    apply_client_speed();
    rewind();
}

// --- Parameters ---------------------------------------------------------------------

void qel_clip::export_parameters(const std::string& prefix, std::map<std::string, float>& out)
{
    out[prefix + "keyin"] = keyin_->get_value();
    out[prefix + "keyout"] = keyout_->get_value();
    out[prefix + "position"] = position_->get_value();
    out[prefix + "speed"] = speed_->get_value();
    out[prefix + "mode"] = mode_->get_value();
    out[prefix + "reset"] = play_button_->get_value();
    if (!g_effectregistry)
        return;
    // One key per parameter index: a later effect's parameter overwrites an
    // earlier one's of the same index. The prefix ends in "/" already.
    for (const std::string& name : effects_)
        g_effectregistry->export_parameters(prefix + "effect/", out, name, this);
}

qel_ptr<qel_widget> qel_clip::get_effect_parameter(int effect, int param)
{
    if (effect < 0 || effect >= static_cast<int>(effects_.size()) || !g_effectregistry)
        return {};
    return g_effectregistry->get_parameter(effects_[static_cast<size_t>(effect)], this, param);
}

// --- Remote commands -----------------------------------------------------------------

bool qel_clip::handle_osc_message(const std::vector<qel_osc_argument>& args, const std::string& text)
{
    if (args.empty())
        return qel_widget::handle_osc_message(args, text);
    const size_t first = text.empty() ? 0 : 1;
    if (first >= args.size() || args[first].type != 's')
        return qel_widget::handle_osc_message(args, text);

    const std::string& command = args[first].s;
    const std::string word = lower(command);
    const std::string address = qel_osc_dispatch_address().empty() ? get_address() : qel_osc_dispatch_address();
    if (word == "clipinfo") {
        send_clip_info(address, text);
    } else if (word == "clear") {
        bool ignore = false;
        {
            qel_configref config;
            ignore = config->get_bool(osc_path, ignore_clear_key, false);
        }
        if (!ignore) {
            set_media(nullptr);
            send_clip_info(address, text);
        }
    } else if (word == "preview") {
        if (media_)
            send_preview(args, text, media_->u_scale, media_->v_scale, 80);
    } else {
        // Any other text names a media file. Another machine must not make
        // this one open arbitrary files unless the OSC controller allows it.
        const qel_mixer_hooks& hooks = qel_mixer_room_hooks();
        if (!hooks.remote_file_loads_allowed || !hooks.remote_file_loads_allowed()) {
            qel_log_remote("remote media path refused",
                           "OSC media path refused for \"" + command +
                               "\": opening media files by remote control is switched off");
            return true;
        }
        set_media(g_mediamanager ? g_mediamanager->open_media(command, false, false, qel_media_open_origin::remote)
                                 : nullptr);
        send_clip_info(address, text);
    }
    return true;
}

std::string qel_clip::clip_info_packet(const std::string& address, const std::string& tag)
{
    std::vector<char> buffer(reply_buffer_bytes);
    try {
        osc::OutboundPacketStream p(buffer.data(), buffer.size());
        p << osc::BeginBundleImmediate << osc::BeginMessage("/qel/reply");
        if (!tag.empty())
            p << tag.c_str();
        p << address.c_str() << osc::TimeTag(1);
        if (media_) {
            const bool complete = !qel_media_kind::is_cache_backed(media_->getKind()) || media_->cache_complete;
            p << static_cast<osc::int32>(media_->frame_count) << static_cast<osc::int32>(media_->width)
              << static_cast<osc::int32>(media_->height) << static_cast<osc::int32>(media_->ms_per_frame)
              << (complete ? "cachecomplete" : "notcachecomplete") << media_->media_file.c_str();
        } else {
            p << osc::int32(0) << osc::int32(0) << osc::int32(0) << osc::int32(0) << "empty"
              << "empty";
        }
        p << osc::EndMessage << osc::EndBundle;
        return std::string(p.Data(), p.Size());
    } catch (const osc::Exception& e) {
        // The request named the reply's address and tag: its sender's doing.
        qel_log_remote("clip info reply", std::string("clip info reply not sent: ") + e.what());
        return std::string();
    }
}

void qel_clip::send_clip_info(const std::string& address, const std::string& tag)
{
    const qel_mixer_hooks& hooks = qel_mixer_room_hooks();
    if (!hooks.send_osc_reply || (hooks.have_osc_controller && !hooks.have_osc_controller()))
        return;
    const std::string packet = clip_info_packet(address, tag);
    if (!packet.empty())
        hooks.send_osc_reply(packet);
}
