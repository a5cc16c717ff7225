// The IO settings' one row table: which keys the dialog reads and writes,
// with which type and default, what a fresh store holds after one reading,
// that writing gives back what was read, and the clean-ups applied on the
// way (address texts, MIDI names of unplugged devices, the latency step).
#include "control/qel_io_settings.h"
#include "control/qel_control_globals.h"
#include "core/qel_configstore.h"
#include "support/qel_test_fs.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>

#include <string>
#include <tuple>
#include <vector>

namespace {
// (page, path, key, type, default as text); type: b bool, i int, s string,
// l string list, f the OSC filter (defaults to the controller's filter).
using row = std::tuple<int, std::string, std::string, char, std::string>;

const std::vector<row> expected_rows = {
    {2, "/io/dmx/", "connectonstart", 'b', "0"},
    {2, "/io/dmx/", "preferSOUNDLIGHT", 'b', "0"},
    {2, "/io/dmx/", "preferDEDMX", 'b', "0"},
    {2, "/io/dmx/artnet/", "open_artnet", 'b', "0"},
    {2, "/io/dmx/artnet/", "networkinterface", 's', "2.0.0.2"},
    {2, "/io/dmx/artnet/", "port", 'i', "0"},
    {2, "/io/dmx/artnet/", "subnet", 'i', "0"},
    {2, "/io/dmx/artnet/", "shortname", 's', "Qelvaroth1"},
    {2, "/io/dmx/artnet/", "longname", 's',
     "Qelvaroth Mediaserver Number One ( The one behind the stage at the left side )"},
    {2, "/io/dmx/artnet/", "destination", 's', ""},
    {2, "/io/dmx/artnet/", "allowed_sources", 's', ""},
    {2, "/io/dmx/", "dmx_merge_mode", 'i', "0"},
    {2, "/io/dmx/", "interpret_dmx_as_percent", 'b', "0"},
    {2, "/io/dmx/ecue/", "startRENDER2BUTLER", 'b', "0"},
    {2, "/io/dmx/ecue/", "patchelorfile", 's', ""},
    {3, "/osc/", "receive", 'b', "0"},
    {3, "/osc/receiving/", "port", 'i', "7000"},
    {3, "/osc/receiving/", "allowed_senders", 's', ""},
    {3, "/osc/", "allow_remote_file_load", 'b', "0"},
    {3, "/osc/", "dump_received", 'b', "0"},
    {3, "/osc/", "ignore_old_BO", 'b', "0"},
    {3, "/osc/rs232/", "receive_osc_rs232", 'b', "0"},
    {3, "/osc/rs232/", "comport_number", 'i', "1"},
    {3, "/osc/rs232/", "translate_int", 'b', "0"},
    {3, "/osc/", "send", 'b', "0"},
    {3, "/osc/sending/", "port", 'i', "7001"},
    {3, "/osc/sending/", "address", 's', "10.0.0.2"},
    {3, "/osc/sending/", "filter_out", 'f', ""},
    {3, "/osc/broadcast/", "timesync", 'b', "0"},
    // The dialog offers the usual subnet's broadcast address (time sync and
    // event forwarding stay off, so nothing is sent there by default).
    {3, "/osc/broadcast/", "address", 's', "192.168.0.255"},
    {3, "/osc/broadcast/", "distribute_io_events", 'b', "0"},
    {3, "/osc/", "sendingreply", 'b', "0"},
    {3, "/osc/sendingreply/", "port", 'i', "7003"},
    {3, "/osc/sendingreply/", "address", 's', "10.0.0.2"},
    {4, "/io/midi/devices/", "active_midi_devices", 'l', ""},
    {4, "/io/midi/", "translate_note_on_off", 'b', "0"},
    {4, "/io/midi/", "send_to_motorfader", 'b', "0"},
    {4, "/io/midi/", "timesynctomtc", 'b', "1"},
    {4, "/io/midi/", "sendtimecodetoplaylist", 'b', "1"},
    {4, "/generators/", "openaudioanalyzer", 'b', "1"},
    {4, "/generators/", "audiocontrols", 'i', "16"},
    {4, "/generators/", "showtimeloop", 'b', "1"},
    {4, "/generators/", "beatdetectiontype", 'i', "0"},
    {5, "/audiomanager/out/", "open_audio", 'b', "1"},
    {5, "/audiomanager/clips/", "use_cascading_fade", 'b', "1"},
    {5, "/audiomanager/clips/", "silent_if_no_layer", 'b', "1"},
    {6, "/io/wii", "open_wii", 'b', "0"},
    {6, "/io/optimus", "open_optimus", 'b', "0"},
    {6, "/io/optimus", "optimus_destination", 'i', "0"},
};

char type_of(qel_io_control control)
{
    switch (control) {
    case qel_io_control::check: return 'b';
    case qel_io_control::spin:
    case qel_io_control::radio: return 'i';
    case qel_io_control::text:
    case qel_io_control::address: return 's';
    case qel_io_control::filter: return 'f';
    case qel_io_control::device_list: return 'l';
    }
    return '?';
}

std::string default_of(const qel_io_setting& s)
{
    switch (type_of(s.control)) {
    case 'b':
    case 'i': return std::to_string(s.int_default);
    case 's': return s.text_default;
    default: return "";
    }
}

class IoSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These tests store OSC addresses outside loopback (the defaults
        // and presets) as values only: no OSC controller exists here that
        // could send to them.
        ASSERT_EQ(g_osc, nullptr);
    }
    void TearDown() override
    {
        // Nothing here may have started sending to the stored addresses.
        EXPECT_EQ(g_osc, nullptr);
        while (qel_configstore::use_count() > 0)
            qel_configstore::release();
    }
    qel_temp_dir dir_;
    qel_chdir_scope cwd_{dir_.path()};
};
}  // namespace

TEST_F(IoSettings, TheTableHoldsEveryKeyWithItsTypeAndDefaultInPageOrder)
{
    std::vector<row> actual;
    for (const qel_io_setting& s : qel_io_settings())
        actual.emplace_back(s.page, s.path, s.key, type_of(s.control), default_of(s));
    EXPECT_EQ(actual, expected_rows);
    for (const qel_io_setting& s : qel_io_settings())
        if (s.control == qel_io_control::spin) {
            EXPECT_LE(s.min, s.int_default) << s.key;
            EXPECT_GE(s.max, s.int_default) << s.key;
        }
}

// One reading of an empty store leaves every scalar key in it with its
// default; the filter row takes the controller's filter as its default.
TEST_F(IoSettings, ReadingAFreshStoreWritesEveryDefault)
{
    {
        qel_configref config;
        const auto values = qel_io_settings_read(*config, "+,*speed*,keep");
        ASSERT_EQ(values.size(), qel_io_settings().size());
    }
    qel_configref config;
    for (const row& r : expected_rows) {
        const auto& [page, path, key, type, def] = r;
        SCOPED_TRACE(path + key);
        switch (type) {
        case 'b': EXPECT_EQ(config->get_bool(path, key, def != "1"), def == "1"); break;
        case 'i': EXPECT_EQ(config->get_int(path, key, -12345), std::stoi(def)); break;
        case 's':
        case 'f': {
            // Read back without a default: an empty text counts as missing
            // to a reader, and that reader would store its own default.
            const TiXmlElement e = config->get_element(path);
            const char* stored = e.Attribute(key.c_str());
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(stored, type == 'f' ? std::string("+,*speed*,keep") : def);
            break;
        }
        default: EXPECT_TRUE(config->get_string_array(path, key).empty()); break;
        }
    }
}

// Writing every row and reading again gives back the values written, each
// under its own key: two rows that shared a key would lose one of them.
TEST_F(IoSettings, WrittenValuesReadBackUnderTheirOwnKeys)
{
    qel_configref config;
    std::vector<qel_io_value> values = qel_io_settings_read(*config, "");
    const auto& rows = qel_io_settings();
    for (size_t i = 0; i < rows.size(); ++i) {
        qel_io_value& v = values[i];
        if (bool* b = std::get_if<bool>(&v))
            *b = !*b;
        else if (int* n = std::get_if<int>(&v))
            *n = rows[i].control == qel_io_control::radio ? 1 : std::max(rows[i].min, 1) + static_cast<int>(i) % 3;
        else if (auto* s = std::get_if<std::string>(&v))
            *s = "h" + std::to_string(i);
        else if (auto* l = std::get_if<std::vector<std::string>>(&v))
            *l = {"Port A", "Port B (output)"};
    }
    qel_io_settings_write(*config, values);
    EXPECT_EQ(qel_io_settings_read(*config, "unused"), values);
}

TEST_F(IoSettings, AddressRowsStoreTheHostPartOnly)
{
    qel_configref config;
    std::vector<qel_io_value> values = qel_io_settings_read(*config, "");
    const auto& rows = qel_io_settings();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].control == qel_io_control::address)
            values[i] = std::string("10.0.0.2 (one machine on typical subnet )");
        else if (rows[i].control == qel_io_control::text)
            values[i] = std::string("kept / as (typed)");
    }
    qel_io_settings_write(*config, values);
    EXPECT_EQ(config->get_string("/osc/sending/", "address", ""), "10.0.0.2");
    EXPECT_EQ(config->get_string("/osc/broadcast/", "address", ""), "10.0.0.2");
    EXPECT_EQ(config->get_string("/osc/sendingreply/", "address", ""), "10.0.0.2");
    EXPECT_EQ(config->get_string("/io/dmx/artnet/", "shortname", ""), "kept / as (typed)");
}

TEST(IoSettingsText, AddressCleanUp)
{
    const std::pair<const char*, const char*> cases[] = {
        {"192.168.0.255/24", "192.168.0.255"},
        {"10.0.0.2 (one machine on typical subnet )", "10.0.0.2"},
        {"192.168.0.255 (typical subnet)", "192.168.0.255"},
        {"10.0.0.9(comment)", "10.0.0.9"},
        {"  host.example\t", "host.example"},
        {"mixer-2", "mixer-2"},
        {"", ""},
        {"   ", ""},
        {"/24", ""},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(qel_io_clean_address(text), want) << '"' << text << '"';
}

TEST(IoSettingsText, MidiNamesOfAbsentDevicesAreKept)
{
    using names = std::vector<std::string>;
    struct item {
        names listed, chosen, stored, want;
    };
    const item cases[] = {
        // Nothing plugged in: the stored choice survives as it was.
        {{}, {}, {"Pads", "Keys (output)"}, {"Pads", "Keys (output)"}},
        // A listed device that is not chosen any more is dropped; the absent
        // one stays, after the chosen ones, which come in list order.
        {{"B", "A", "Pads"}, {"A", "B"}, {"Pads", "Gone"}, {"B", "A", "Gone"}},
        // Names compare exactly: "pads" is another device.
        {{"pads"}, {}, {"Pads"}, {"Pads"}},
        // No name twice.
        {{"A"}, {"A"}, {"A", "X", "X"}, {"A", "X"}},
    };
    for (const item& c : cases)
        EXPECT_EQ(qel_io_midi_names_to_store(c.listed, c.chosen, c.stored), c.want);
}

TEST(IoSettingsText, LatencyRestsOnMultiplesOfFiveMs)
{
    const std::pair<int, int> cases[] = {{0, 0}, {4, 0}, {5, 5}, {46, 45}, {999, 995}, {1000, 1000}};
    for (const auto& [value, want] : cases)
        EXPECT_EQ(qel_io_latency_step_ms(value), want) << value;
}
