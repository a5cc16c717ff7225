#include "control/qel_io_settings.h"

#include "control/qel_dmx_settings.h"
#include "control/qel_osc_settings.h"
#include "core/qel_configstore.h"

#include <algorithm>

namespace {
namespace dmx = qel_dmx_settings;
namespace osc = qel_osc_settings;
using c = qel_io_control;

const char* const dmx_devices = "DMX IO Devices";
const char* const artnet = "ArtNet";
const char* const dmx_data = "DMX Data Handling";
const char* const ecue = "e:cue DMX Video Output";
const char* const osc_receive =
    "Receive OSC ( Needed for LAN based remote control eg. receiving DMX from e:cue, pure data, Brannoscope etc. )";
const char* const osc_rs232 = "Receive OSC over RS232";
const char* const osc_send = "Send OSC ( Useful to sync a pool of Qelvaroth systems - NOT needed for eg. Brannoscope )";
const char* const osc_time =
    "Broadcast And Receive Time Over OSC ( Useful to time-sync a pool of Qelvaroth systems - NOT needed for eg. "
    "Brannoscope )";
const char* const osc_reply = "OSC reply channel ( Reply to received osc commands. Needed for eg. Brannoscope )";
const char* const midi_devices = "Midi Device Selection";
const char* const audio_output = "Audio Output";
const char* const audio_settings = "Audio Settings";

const char* const host_presets =
    "10.0.0.2 (one machine on typical subnet )|192.168.0.10 (one machine on typical subnet )|"
    "192.168.0.255 (typical subnet)";
const char* const address_tip = "Choose a range or type in your own. '255' defines subnets.";
const char* const send_tip = "Check this to send OSC commands. Be aware of network traffic issues.";

std::vector<qel_io_setting> make_rows()
{
    // page, group, caption, label, path, key, control, int default, text default,
    // min, max, choices, tooltip, flags, min width
    return {
        // 2: "DMX/Artnet"
        {2, dmx_devices, "Enttec", "Enttec DMX USB Pro (r)", dmx::path, dmx::connect_on_start, c::check, 0, ""},
        {2, dmx_devices, "Soundlight", "Prefer SoundLight Equipment (r)", dmx::path, dmx::prefer_soundlight,
         c::check, 0, ""},
        {2, dmx_devices, "Digital Enlightenment", "Prefer Digital Enlightenment equipment (r)", dmx::path,
         dmx::prefer_dedmx, c::check, 0, ""},
        {2, artnet, "", "Open Artnet (r)", dmx::artnet_path, dmx::open_artnet, c::check, 0, ""},
        {2, artnet, "Network Interface", "", dmx::artnet_path, dmx::network_interface, c::text, 0,
         dmx::default_network_interface},
        {2, artnet, "", "Port", dmx::artnet_path, dmx::port, c::spin, 0, "", 0, 15, "", "", io_plain, 60},
        {2, artnet, "", "Subnet", dmx::artnet_path, dmx::subnet, c::spin, 0, "", 0, 15, "", "", io_plain, 60},
        {2, artnet, "Artnet Short Name / Artnet Long Name", "", dmx::artnet_path, dmx::short_name, c::text, 0,
         dmx::default_short_name},
        {2, artnet, "", "", dmx::artnet_path, dmx::long_name, c::text, 0, dmx::default_long_name, 0, 0, "", "",
         io_stretch},
        {2, artnet, "Send to (a.b.c.d or a.b.c.d:port; empty: the interface's broadcast address)", "",
         dmx::artnet_path, dmx::destination, c::text, 0, "", 0, 0, "",
         "Art-Net packets go to this one address instead of the whole network", io_stretch},
        {2, artnet, "Take DMX from (addresses and ranges like 10.0.0.0/8; empty: anyone on the interface)", "",
         dmx::artnet_path, dmx::allowed_sources, c::text, 0, "", 0, 0, "",
         "Art-Net packets from other senders are dropped", io_stretch},
        {2, dmx_data, "", "DMX Merge Mode ( ecue, soundlight -> enttec )", dmx::path, dmx::merge_mode, c::radio, 0,
         "", 0, 0,
         "None|Copy|Merge ( use incoming if incoming is zero )|Merge ( use incoming if incoming is minor )|"
         "Merge ( use incoming if incoming is mayor )",
         "", io_disabled},
        {2, dmx_data, "",
         "Treat DMX Value as percent value ( checked: 0 .. 100% range, unchecked: 0 .. 255 range )", dmx::path,
         "interpret_dmx_as_percent", c::check, 0, "", 0, 0, "", "", io_disabled},
        {2, ecue, "", "Start e:cue DMX to Butler Output", "/io/dmx/ecue/", "startRENDER2BUTLER", c::check, 0, ""},
        {2, ecue, "Patchelor Filename", "", "/io/dmx/ecue/", "patchelorfile", c::text, 0, "", 0, 0, "", "",
         io_separator_before | io_wide | io_browse_button},

        // 3: "OSC"
        {3, osc_receive, "", "Receive OSC(r)(s)(p)", osc::osc_path, "receive", c::check, 0, "", 0, 0, "",
         "Check this to listen to OSC commands"},
        {3, osc_receive, "", "Listen on port", osc::receiving_path, "port", c::spin, osc::default_receive_port, "",
         1024, 65535, "", "Port number to open. If you have a webserver port '80' may be in use already", io_plain,
         80},
        {3, osc_receive, "Accept commands from (addresses and ranges like 192.168.1.0/24; empty: this machine only)",
         "", osc::receiving_path, "allowed_senders", c::text, 0, "", 0, 0, "",
         "Commands from any other machine are dropped before they reach the program", io_stretch},
        {3, osc_receive, "", "Allow remote machines to load files by path (shows, keystone files, media)",
         osc::osc_path, "allow_remote_file_load", c::check, 0, "", 0, 0, "",
         "Any accepted sender may then make this machine open any file it can read"},
        {3, osc_receive, "", "Log received data", osc::osc_path, "dump_received", c::check, 0, ""},
        {3, osc_receive, "", "Ignore 'preload clear' commands", osc::osc_path, "ignore_old_BO", c::check, 0, "", 0,
         0, "", "VERY RARE USE - only use this with\n old Brannoscope Versions"},
        {3, osc_rs232, "", "Connect on start (r)", osc::rs232_path, "receive_osc_rs232", c::check, 0, "", 0, 0, "",
         "", io_disabled},
        {3, osc_rs232, "", "Com Port", osc::rs232_path, "comport_number", c::spin, 1, "", 1, 64, "", "",
         io_disabled, 50},
        {3, osc_rs232, "", "Translate Integer Range ( 0..65535, Creston etc )", osc::rs232_path, "translate_int",
         c::check, 0, ""},
        {3, osc_send, "", "Send OSC(s)(p)", osc::osc_path, "send", c::check, 0, "", 0, 0, "", send_tip},
        {3, osc_send, "", "To Port", osc::sending_path, "port", c::spin, osc::default_send_port, "", 1024, 65535,
         "", "The port you send to. Other applications must listen to this port.", io_plain, 80},
        {3, osc_send, "", "To host/subnet", osc::sending_path, "address", c::address, 0, osc::default_endpoint, 0,
         0, host_presets, address_tip},
        {3, osc_send, "", "Filter string", osc::sending_path, "filter_out", c::filter, 0, "", 0, 0, "",
         "OSC sending filter: (+,-,/),*token*,comment\n+,*translationX*,osc adresspatterns must contain "
         "'translationX'\n-,*speed*, osc adresspatterns must not contain 'speed'\n-,*position*, osc "
         "adresspatterns must not contain 'position'\n"},
        {3, osc_time, "", "Broadcast And Receive Time Over OSC(r)(s)", osc::broadcast_path, "timesync", c::check, 0,
         "", 0, 0, "", "Check this to sync a pool of Qelvaroth programs.\nLowest IP will be master"},
        {3, osc_time, "", "to host/subnet", osc::broadcast_path, "address", c::address, 0,
         osc::dialog_broadcast_endpoint, 0,
         0, "192.168.0.255 (typical subnet)", address_tip},
        {3, osc_time, "", "Forward IO Events", osc::broadcast_path, "distribute_io_events", c::check, 0, "", 0, 0,
         "",
         "Sends every IO event - every key pressed here included - to the broadcast address, unencrypted:\n"
         "anyone on that network can read what is typed and played on this machine."},
        {3, osc_reply, "", "Send OSC command replies", osc::osc_path, "sendingreply", c::check, 0, "", 0, 0, "",
         send_tip},
        {3, osc_reply, "", "To Port", osc::reply_path, "port", c::spin, osc::default_reply_port, "", 1024, 65535, "",
         "The port you send your replies to.", io_plain, 80},
        {3, osc_reply, "", "to host/subnet", osc::reply_path, "address", c::address, 0, osc::default_endpoint, 0, 0,
         host_presets, address_tip},

        // 4: "MIDI/Generators"
        {4, midi_devices, "", "", "/io/midi/devices/", "active_midi_devices", c::device_list, 0, ""},
        {4, midi_devices, "", "Translate NoteOn/NoteOff", "/io/midi/", "translate_note_on_off", c::check, 0, "", 0,
         0, "", "", io_separator_before},
        {4, midi_devices, "", "Send Midi to Motor Fader", "/io/midi/", "send_to_motorfader", c::check, 0, ""},
        {4, midi_devices, "", "Sync Time to MTC (r)", "/io/midi/", "timesynctomtc", c::check, 1, ""},
        {4, midi_devices, "", "Send Timecode to Playlist(r)", "/io/midi/", "sendtimecodetoplaylist", c::check, 1, ""},
        {4, "Audio", "", "Open Audio Analyzer(r)(p)", "/generators/", "openaudioanalyzer", c::check, 1, ""},
        {4, "Audio", "", "Number of Channels (r)", "/generators/", "audiocontrols", c::spin, 16, "", 2, 256},
        {4, "Time Loop", "", "Show beat loop(r)", "/generators/", "showtimeloop", c::check, 1, ""},
        {4, "Time Loop", "", "beat detection type", "/generators/", "beatdetectiontype", c::radio, 0, "", 0, 0,
         "automatic|manual|midi sync"},

        // 5: "Audio Devices"
        {5, audio_output, "Open Audio (r)", "( Audio stream time is used as a very precise clock for video display, too. )",
         "/audiomanager/out/", "open_audio", c::check, 1, ""},
        {5, audio_settings, "Audio Fade Behaviour", "Use Cascading Fade", "/audiomanager/clips/",
         "use_cascading_fade", c::check, 1, ""},
        {5, audio_settings, "", "Clips without Layers are silent", "/audiomanager/clips/", "silent_if_no_layer",
         c::check, 1, ""},

        // 6: "Optimus/Wii"; these two paths have no closing "/".
        {6, "Wii", "", "Open Wii Controller (r)", "/io/wii", "open_wii", c::check, 0, "", 0, 0, "", "",
         io_disabled},
        {6, "Optimus", "", "Open Optimus Controller (r)", "/io/optimus", "open_optimus", c::check, 0, ""},
        {6, "Optimus", "", "Send events to", "/io/optimus", "optimus_destination", c::radio, 0, "", 0, 0,
         "Playlist|Set"},
    };
}
}  // namespace

const std::vector<qel_io_setting>& qel_io_settings()
{
    static const std::vector<qel_io_setting> rows = make_rows();
    return rows;
}

std::vector<qel_io_value> qel_io_settings_read(qel_configstore& config, const std::string& filter_default)
{
    std::vector<qel_io_value> values;
    for (const qel_io_setting& row : qel_io_settings()) {
        switch (row.control) {
        case c::check: values.emplace_back(config.get_bool(row.path, row.key, row.int_default != 0)); break;
        case c::spin:
        case c::radio: values.emplace_back(config.get_int(row.path, row.key, row.int_default)); break;
        case c::text:
        case c::address: values.emplace_back(config.get_string(row.path, row.key, row.text_default)); break;
        case c::filter: values.emplace_back(config.get_string(row.path, row.key, filter_default)); break;
        case c::device_list: values.emplace_back(config.get_string_array(row.path, row.key)); break;
        }
    }
    return values;
}

void qel_io_settings_write(qel_configstore& config, const std::vector<qel_io_value>& values)
{
    const std::vector<qel_io_setting>& rows = qel_io_settings();
    for (size_t i = 0; i < rows.size() && i < values.size(); ++i) {
        const qel_io_setting& row = rows[i];
        const qel_io_value& v = values[i];
        if (const bool* b = std::get_if<bool>(&v))
            config.set_bool(row.path, row.key, *b);
        else if (const int* n = std::get_if<int>(&v))
            config.set_int(row.path, row.key, *n);
        else if (const std::string* s = std::get_if<std::string>(&v))
            config.set_string(row.path, row.key, row.control == c::address ? qel_io_clean_address(*s) : *s);
        else if (const auto* list = std::get_if<std::vector<std::string>>(&v))
            config.set_string_array(row.path, row.key, *list);
    }
}

std::string qel_io_clean_address(const std::string& text)
{
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return "";
    const size_t end = text.find_first_of("/ \t(", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<std::string> qel_io_midi_names_to_store(const std::vector<std::string>& listed,
                                                    const std::vector<std::string>& chosen,
                                                    const std::vector<std::string>& stored)
{
    const auto has = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    std::vector<std::string> out;
    for (const std::string& name : listed)
        if (has(chosen, name) && !has(out, name))
            out.push_back(name);
    for (const std::string& name : stored)
        if (!has(listed, name) && !has(out, name))
            out.push_back(name);
    return out;
}

int qel_io_latency_step_ms(int value_ms)
{
    return value_ms / 5 * 5;
}
