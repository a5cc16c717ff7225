#include "show/qel_playlistitem.h"

#include "core/qel_error.h"
#include "core/qel_log.h"
#include "core/qel_xml.h"
#include "mixer/qel_layer.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_trackmanager.h"
#include "widgets/qel_intcontrol.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <tinyxml.h>
#include <wx/intl.h>

namespace {
// A whole decimal number filling the text; false for anything else.
bool parse_decimal(const char* text, long long& out)
{
    if (!text || !*text)
        return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0')
        return false;
    out = v;
    return true;
}

void read_string(const TiXmlElement* e, const char* name, std::string& field)
{
    if (const char* v = e->Attribute(name))
        field = v;
}

void read_int(const TiXmlElement* e, const char* name, int& field)
{
    int v = 0;
    if (e->Attribute(name, &v))
        field = v;
}

int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
}  // namespace

const char* qel_playlistitem_type_name(int type)
{
    switch (type) {
    case qel_playlistitem::trigger_clip: return "Trigger Clip";
    case qel_playlistitem::fade_clip: return "Fade Clip";
    case qel_playlistitem::auto_advance: return "Auto advance";
    case qel_playlistitem::clear_clip: return "Clear Clip";
    case qel_playlistitem::io_command: return "IO Command";
    case qel_playlistitem::load_keystone: return "Load Keystone";
    case qel_playlistitem::time_condition: return "Time Condition";
    case qel_playlistitem::date_condition: return "Date Condition";
    default: return "";
    }
}

qel_playlistitem::qel_playlistitem(qel_playlistcontainer* owner_container, int column, int row)
    : PosCol(column), PosRow(row), owner(owner_container)
{
    reset();
}

void qel_playlistitem::reset()
{
    clear_text();
    Type = empty;
    PreloadIndex = none;
    RepeatPlayback = 0;
    FadeInTime = 1000;
    FadeOutTime = 1000;
    ClearOnEnd = true;
    IOCommand.clear();
    KeystoneFilename.clear();
    ClipPlayMode = "oneshot";
    ClipTriggerMode = "manual";
    FadeTargetTime = 1000;
    FadeTargetValue = 0.0;
    auto_start_ms = 0;
    CondJumpAmount = 0;
    CondSwitchToken = wxGetTranslation("Before").utf8_string();
    CondBackforthToken = wxGetTranslation("Go back").utf8_string();
    CondDateToken_ms = now_ms();
    CondTimeToken_ms = default_time_ms;
    fired = false;
    waiting = false;
    end_requested = false;
}

void qel_playlistitem::save_xml(TiXmlElement* parent)
{
    if (!parent)
        return;
    TiXmlElement e("PlaylistItem");
    e.SetAttribute("PosCol", PosCol);
    e.SetAttribute("PosRow", PosRow);
    e.SetAttribute("Type", Type);
    e.SetAttribute("FadeInTime", FadeInTime);
    e.SetAttribute("FadeOutTime", FadeOutTime);
    e.SetAttribute("PreloadIndex", PreloadIndex);
    e.SetAttribute("ClearOnEnd", ClearOnEnd ? 1 : 0);
    e.SetAttribute("FadeTargetTime", FadeTargetTime);
    e.SetAttribute("RepeatPlayback", RepeatPlayback);
    writeDoubleAttribute(&e, "FadeTargetValue", FadeTargetValue);
    e.SetAttribute("Comment", get_text());
    e.SetAttribute("IOCommand", IOCommand);
    e.SetAttribute("ClipPlayMode", ClipPlayMode);
    e.SetAttribute("ClipTriggerMode", ClipTriggerMode);
    e.SetAttribute("KeystoneFilename", KeystoneFilename);
    e.SetAttribute("PreloadIndexString", PreloadIndexString);
    e.SetAttribute("CondBackforthToken", CondBackforthToken);
    e.SetAttribute("CondJumpAmount", CondJumpAmount);
    e.SetAttribute("CondJumpAmountString", CondJumpAmountString);
    e.SetAttribute("CondSwitchToken", CondSwitchToken);
    e.SetAttribute("CondActionToken", CondActionToken);
    // Whole seconds since 1970 in a signed 32-bit range; -1 stands for any
    // date before 1970 or too far ahead.
    const int64_t seconds = CondDateToken_ms < 0 ? -1 : CondDateToken_ms / 1000;
    e.SetAttribute("CondDateToken", std::to_string(seconds >= INT_MAX ? -1 : seconds));
    e.SetAttribute("CondTimeToken", std::to_string(CondTimeToken_ms / 1000));
    parent->InsertEndChild(e);
}

void qel_playlistitem::load_xml(const TiXmlElement* e, int)
{
    if (!e)
        return;
    try {
        if (const char* comment = e->Attribute("Comment"))
            set_text(comment);
        read_string(e, "IOCommand", IOCommand);
        read_string(e, "ClipPlayMode", ClipPlayMode);
        read_string(e, "ClipTriggerMode", ClipTriggerMode);
        read_string(e, "KeystoneFilename", KeystoneFilename);
        read_string(e, "CondBackforthToken", CondBackforthToken);
        read_string(e, "CondSwitchToken", CondSwitchToken);
        read_string(e, "CondActionToken", CondActionToken);
        read_string(e, "PreloadIndexString", PreloadIndexString);
        read_string(e, "CondJumpAmountString", CondJumpAmountString);
        read_int(e, "Type", Type);
        read_int(e, "FadeInTime", FadeInTime);
        read_int(e, "FadeOutTime", FadeOutTime);
        read_int(e, "FadeTargetTime", FadeTargetTime);
        int preload = none;
        if (e->Attribute("PreloadIndex", &preload) && preload >= 0)
            PreloadIndex = preload;
        int clear_on_end = 0;
        if (e->Attribute("ClearOnEnd", &clear_on_end))
            ClearOnEnd = (clear_on_end & 0xff) != 0;
        read_int(e, "CondJumpAmount", CondJumpAmount);
        read_int(e, "RepeatPlayback", RepeatPlayback);
        long long seconds = 0;
        if (parse_decimal(e->Attribute("CondDateToken"), seconds) && seconds > -9000000000000LL &&
            seconds < 9000000000000LL)
            CondDateToken_ms = seconds * 1000;
        if (parse_decimal(e->Attribute("CondTimeToken"), seconds) && seconds > -9000000000000LL &&
            seconds < 9000000000000LL)
            CondTimeToken_ms = seconds * 1000;
        double target = FadeTargetValue;
        if (readDoubleAttribute(e, "FadeTargetValue", &target))
            FadeTargetValue = target;
        if (!PreloadIndexString.empty())
            PreloadIndex = qel_intcontrol::random_from_pool(PreloadIndexString);
        if (!CondJumpAmountString.empty())
            CondJumpAmount = qel_intcontrol::random_from_pool(CondJumpAmountString);
    } catch (...) {
        qel_report_error("qel_playlistitem::load : cannot load");
    }
}

bool qel_playlistitem::has_layer() const
{
    return static_cast<bool>(layer);
}

void qel_playlistitem::execute()
{
    if (Type != empty)
        qel_log_not_built("playlist cues");
}

void qel_playlistitem::leave() {}

void qel_playlistitem::preroll() {}

void qel_playlistitem::clear_marks()
{
    clear_conditional_callbacks();
    end_requested = false;
}

void qel_playlistitem::reset_running()
{
    if (layer && g_trackmanager)
        g_trackmanager->remove_layer(layer.raw());
    layer = nullptr;
}

void qel_playlistitem::hold(bool) {}

void qel_playlistitem::arm_clip_end()
{
    end_requested = true;
    qel_log_not_built("playlist cues");
}

int qel_playlistitem::get_time_ms()
{
    if (Type == fade_clip)
        return std::max(FadeInTime, FadeOutTime);
    return 0;
}

void qel_playlistitem::bind_properties() {}
