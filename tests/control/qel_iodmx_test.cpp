// The DMX device without a network: received universes as events and merges,
// sent values, key texts, and the DMX USB Pro through a scripted D2XX
// library (and the real one, which finds no device here).
#include "qel_dmx_fixture.h"

#include "control/qel_dmx_settings.h"
#include "control/qel_usbpro.h"

#include <atomic>
#include <memory>

namespace {
using bytes = std::vector<uint8_t>;

// Frames data as start byte 0x7E, label, length low byte first, data, end byte. The length counts
// the data alone: 513 data bytes (0x0201) give the length bytes 0x01, 0x02.
bytes usb_message(int label, const bytes& data, uint8_t end = 0xE7)
{
    bytes m = {0x7E, static_cast<uint8_t>(label), static_cast<uint8_t>(data.size() & 0xFF),
               static_cast<uint8_t>(data.size() >> 8)};
    m.insert(m.end(), data.begin(), data.end());
    m.push_back(end);
    return m;
}

// A label-5 message: status, start code, channels.
bytes received_dmx(const bytes& channels, uint8_t status = 0, uint8_t start_code = 0, int label = 5)
{
    // Status and start code are part of the data, so the framed length is the channel count plus
    // two: 512 channels make a length of 514.
    bytes data = {status, start_code};
    data.insert(data.end(), channels.begin(), channels.end());
    return usb_message(label, data);
}

// One USB Pro on the other side of the scripted library: it answers the
// parameter and serial requests and plays what a test queues; every message
// written to it is kept. Any thread (the device's receive thread reads).
struct scripted_usbpro {
    // Guards the two byte queues and the list of messages, which the test and the device's receive
    // thread both reach.
    std::mutex m;
    bool starts = true;
    uint32_t devices = 1;
    bool answers = true;
    // The first two bytes are the firmware version, minor before major. The last is the refresh
    // rate of 40 that the start-up report shows.
    bytes params = {0x02, 0x01, 9, 1, 40};  // firmware 1.2
    // Least significant byte first: the report reads 12345678.
    bytes serial = {0x78, 0x56, 0x34, 0x12};
    // Bytes the device has yet to read; fake_read takes them from the front.
    bytes to_host;
    // All bytes the device has written. Nothing is erased from it, so parsed stays a valid offset.
    bytes from_host;
    // Offset in from_host of the first byte not yet taken into a complete message.
    size_t parsed = 0;
    std::vector<std::pair<int, bytes>> messages;  // (label, data) written
    int closes = 0;

    void play(const bytes& b)
    {
        std::lock_guard<std::mutex> lock(m);
        to_host.insert(to_host.end(), b.begin(), b.end());
    }
    std::vector<std::pair<int, bytes>> written()
    {
        // Returns a copy made under the lock, so a test can look through it while the device goes
        // on writing.
        std::lock_guard<std::mutex> lock(m);
        return messages;
    }
    // Expects m held.
    void parse_written()
    {
        // Five bytes is the smallest message: four of header, no data and the end byte.
        while (from_host.size() - parsed >= 5) {
            const size_t at = parsed;
            const size_t length = from_host[at + 2] | (from_host[at + 3] << 8);
            // A message that is still incomplete leaves parsed where it is, so a later write can
            // supply the rest and the message is read from its start again.
            if (from_host.size() - at < length + 5)
                return;
            const int label = from_host[at + 1];
            messages.emplace_back(label, bytes(from_host.begin() + static_cast<long>(at) + 4,
                                               from_host.begin() + static_cast<long>(at + 4 + length)));
            parsed = at + length + 5;
            // The reply is queued during the write itself, so it is already waiting when
            // fake_write returns. With answers false the request is still recorded but stays
            // without a reply.
            if (answers && label == 3)
                to_host_append(usb_message(3, params));
            if (answers && label == 10)
                to_host_append(usb_message(10, serial));
        }
    }
    // Called from parse_written with m already held. Using play() here would lock the same
    // non-recursive mutex twice.
    void to_host_append(const bytes& b) { to_host.insert(to_host.end(), b.begin(), b.end()); }
};

// The fake D2XX functions are plain functions with no context argument, so they find the script
// through this pointer. It must be set before any of them is called.
scripted_usbpro* usbpro = nullptr;  // the running test's

// Only its address is used, as a handle that is not null.
int handle_token;
qel_ft_status fake_list(void* count, void*, uint32_t)
{
    *static_cast<uint32_t*>(count) = usbpro->devices;
    return qel_ft_ok;
}
// Follows the device count: with devices at 0 the open fails and the handle is set to null.
qel_ft_status fake_open(int, qel_ft_handle* h)
{
    *h = usbpro->devices ? &handle_token : nullptr;
    return usbpro->devices ? qel_ft_ok : qel_ft_device_not_found;
}
// Refuses every call, so a device can be opened only by its index through fake_open.
qel_ft_status fake_open_ex(void*, uint32_t, qel_ft_handle*) { return qel_ft_device_not_found; }
qel_ft_status fake_close(qel_ft_handle)
{
    std::lock_guard<std::mutex> lock(usbpro->m);
    ++usbpro->closes;
    return qel_ft_ok;
}
// Does not wait for data: it hands over what is queued, up to count, and reports success even for
// zero bytes. A request for 4 with 3 queued gets 3.
qel_ft_status fake_read(qel_ft_handle, void* buffer, uint32_t count, uint32_t* got)
{
    std::lock_guard<std::mutex> lock(usbpro->m);
    const size_t n = std::min<size_t>(count, usbpro->to_host.size());
    std::copy(usbpro->to_host.begin(), usbpro->to_host.begin() + static_cast<long>(n), static_cast<uint8_t*>(buffer));
    // Removing what was copied delivers each byte once and keeps the rest in order for the next
    // read.
    usbpro->to_host.erase(usbpro->to_host.begin(), usbpro->to_host.begin() + static_cast<long>(n));
    *got = static_cast<uint32_t>(n);
    return qel_ft_ok;
}
qel_ft_status fake_write(qel_ft_handle, void* buffer, uint32_t count, uint32_t* written)
{
    std::lock_guard<std::mutex> lock(usbpro->m);
    const auto* b = static_cast<const uint8_t*>(buffer);
    usbpro->from_host.insert(usbpro->from_host.end(), b, b + count);
    // Parsing happens under the lock taken above, as parse_written expects, so a message and its
    // reply appear together to other threads.
    usbpro->parse_written();
    *written = count;
    return qel_ft_ok;
}
qel_ft_status fake_purge(qel_ft_handle, unsigned long) { return qel_ft_ok; }
qel_ft_status fake_timeouts(qel_ft_handle, unsigned long, unsigned long) { return qel_ft_ok; }
qel_ft_status fake_baud(qel_ft_handle, unsigned long) { return qel_ft_ok; }
qel_ft_status fake_latency(qel_ft_handle, unsigned char* ms)
{
    *ms = 16;
    return qel_ft_ok;
}
// The start-up report prints this number byte by byte in hex, as 02.0C.12.
qel_ft_status fake_version(qel_ft_handle, uint32_t* v)
{
    *v = 0x00020C12;
    return qel_ft_ok;
}
qel_ft_status fake_reset(qel_ft_handle) { return qel_ft_ok; }
qel_ft_status fake_status(qel_ft_handle, uint32_t*, uint32_t*, uint32_t*) { return qel_ft_ok; }
qel_ft_status fake_queue(qel_ft_handle, uint32_t* rx)
{
    std::lock_guard<std::mutex> lock(usbpro->m);
    *rx = static_cast<uint32_t>(usbpro->to_host.size());
    return qel_ft_ok;
}

// Builds a library whose lookup leads to the fakes above. The function called missing is reported
// as absent. The lookup keeps the pointer and not the text, so pass a string literal or something
// that outlives the library.
qel_d2xx_library scripted_library(const char* missing = "")
{
    qel_d2xx_library lib;
    // Reads starts at the time of the call, so a test can still change it after the library is
    // installed.
    lib.start = [] { return usbpro->starts; };
    lib.find = [missing](const char* name) -> void* {
        // The casts drop the signatures, so the compiler cannot notice a fake that differs from
        // what the caller expects. Each fake must be kept in step with the type it is called
        // through.
        const std::pair<const char*, void*> entries[] = {
            {"FT_ListDevices", reinterpret_cast<void*>(&fake_list)},
            {"FT_Open", reinterpret_cast<void*>(&fake_open)},
            {"FT_OpenEx", reinterpret_cast<void*>(&fake_open_ex)},
            {"FT_Close", reinterpret_cast<void*>(&fake_close)},
            {"FT_Read", reinterpret_cast<void*>(&fake_read)},
            {"FT_Write", reinterpret_cast<void*>(&fake_write)},
            {"FT_Purge", reinterpret_cast<void*>(&fake_purge)},
            {"FT_SetTimeouts", reinterpret_cast<void*>(&fake_timeouts)},
            {"FT_SetBaudRate", reinterpret_cast<void*>(&fake_baud)},
            {"FT_GetLatencyTimer", reinterpret_cast<void*>(&fake_latency)},
            {"FT_GetDriverVersion", reinterpret_cast<void*>(&fake_version)},
            {"FT_ResetDevice", reinterpret_cast<void*>(&fake_reset)},
            {"FT_GetStatus", reinterpret_cast<void*>(&fake_status)},
            {"FT_GetQueueStatus", reinterpret_cast<void*>(&fake_queue)},
        };
        for (const auto& [n, f] : entries)
            if (std::string(n) == name && std::string(n) != missing)
                return f;
        return nullptr;
    };
    return lib;
}

class Dmx : public dmx_fixture {
protected:
    // The script is in place before the library that uses it, and the unload comes first so that
    // nothing loaded through an earlier library stays in use.
    Dmx()
    {
        usbpro = &script;
        qel_ftdi_unload();
        qel_d2xx_install(scripted_library());
    }
    ~Dmx() override
    {
        // The device goes first: closing it still writes to the interface and closes the handle,
        // which needs both the scripted library and the script. Left to the base class, it would
        // be destroyed after script, which is a member here.
        device.reset();
        qel_ftdi_unload();
        qel_d2xx_install(qel_d2xx_system_library());
        usbpro = nullptr;
        // Restored here as well, because a test that ends early could leave the flag set for the
        // next one.
        qel_starting_up = false;
    }
    void make_device(bool usb_pro)
    {
        // Stored before the base class makes the device, since the setting decides whether the
        // device connects as it starts.
        config->set_bool(qel_dmx_settings::path, qel_dmx_settings::connect_on_start, usb_pro);
        dmx_fixture::make_device();
    }
    void set_merge_mode(int mode) { config->set_int(qel_dmx_settings::path, qel_dmx_settings::merge_mode, mode); }
    // Passes a universe straight to the device, without the USB path. Channels not given are 0,
    // and channels may hold 512 values at most.
    void receive(const bytes& channels)
    {
        bytes u(512, 0);
        std::copy(channels.begin(), channels.end(), u.begin());
        device->receive_universe(u.data());
    }
    // Matches on the channel number alone, whatever the value, so an event that puts a channel
    // back to 0 counts too.
    bool heard_any_of_channel(int channel) const
    {
        return std::any_of(heard.events.begin(), heard.events.end(),
                           [channel](const heard_event& e) { return e.keyB == channel; });
    }
    // Returns the matching lines and not just whether there are any, so a test can also require
    // that there is exactly one.
    std::vector<std::string> reports_with(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& l : log.lines)
            if (l.compare(0, prefix.size(), prefix) == 0)
                out.push_back(l);
        return out;
    }

    // Destroyed before the base class, which is why the destructor releases the device itself.
    scripted_usbpro script;
};
}

TEST_F(Dmx, TheFirstUniversePostsEveryNonZeroChannelAndARepeatPostsNothing)
{
    make_device(false);
    receive({0, 128, 0, 255});
    device->process();
    // Channels count from 1, so the second byte arrives as channel 2. Channels 1 and 3 are 0 and
    // post nothing, as if the universe before had been all zero.
    EXPECT_EQ(heard.events, (std::vector<heard_event>{{0, 2, 128 / 255.0f, 1, 4}, {0, 4, 1.0f, 1, 4}}))
        << "a received 255 is a full 1";
    heard.events.clear();
    receive({0, 128, 0, 255});
    device->process();
    EXPECT_TRUE(heard.events.empty());
    receive({0, 128, 7, 0});
    device->process();
    // Only differences are posted: channel 2 stays at 128 and is silent, channel 3 rises to 7, and
    // channel 4 falls from 255 to 0, which is an event of its own.
    EXPECT_EQ(heard.events, (std::vector<heard_event>{{0, 3, 7 / 255.0f, 1, 4}, {0, 4, 0.0f, 1, 4}}));
}

TEST_F(Dmx, WhileStartingUpUniversesAreMergedButNotPosted)
{
    make_device(false);
    set_merge_mode(1);
    qel_starting_up = true;
    receive({5, 6});
    device->process();
    EXPECT_TRUE(heard.events.empty());
    EXPECT_EQ(device->output_universe()[1], 6) << "merged all the same";
    qel_starting_up = false;
    // The same universe again: had the first one been recorded as posted, this repeat would post
    // nothing.
    receive({5, 6});
    device->process();
    EXPECT_EQ(heard.events.size(), 2u) << "nothing was recorded as posted while starting up";
}

TEST_F(Dmx, MergeModesTable)
{
    struct merge_case {
        int mode;
        uint8_t received;
        uint8_t expected;  // from an output channel at 100
    };
    // With 100 on the output, mode 0 keeps it, mode 1 takes what is received, mode 3 takes the
    // lower value and mode 4 the higher. In mode 2 a received 40 leaves 100 standing while 0
    // clears it.
    const merge_case cases[] = {
        {0, 40, 100}, {1, 40, 40}, {2, 40, 100}, {2, 0, 0}, {3, 40, 40}, {3, 200, 100},
        {4, 40, 100}, {4, 200, 200}, {5, 40, 100},
    };
    make_device(false);
    for (const merge_case& c : cases) {
        // The output carries over from case to case, so each one first sets it to 100 through mode
        // 1, which copies what is received, and only then switches to the mode under test.
        set_merge_mode(1);
        receive({100});
        set_merge_mode(c.mode);
        receive({c.received});
        EXPECT_EQ(device->output_universe()[0], c.expected) << "mode " << c.mode << ", received " << int(c.received);
    }
}

TEST_F(Dmx, KeyTextsBothWays)
{
    make_device(false);
    EXPECT_EQ(device->key_to_text(0, 17), "17");
    EXPECT_EQ(device->key_to_text(0, io_no_key), "---");
    struct text_case {
        const char* text;
        int a, b;
    };
    // A text must be a number as a whole: "17x" is refused like "x", and a refusal sets both keys
    // to -33.
    const text_case cases[] = {{"17", 0, 17}, {"512", 0, 512}, {"x", -33, -33}, {"", -33, -33}, {"17x", -33, -33}};
    for (const text_case& c : cases) {
        // Starting at 1, a value that no case expects, shows that text_to_key writes both keys
        // even when it refuses the text.
        int a = 1, b = 1;
        device->text_to_key(c.text, a, b);
        EXPECT_EQ(std::make_pair(a, b), std::make_pair(c.a, c.b)) << c.text;
    }
}

TEST_F(Dmx, WithoutTheUsbProEverySendIsRefused)
{
    // The device is asked to connect but finds no interface. A refused send must also leave the
    // output universe as it was.
    script.devices = 0;
    make_device(true);
    EXPECT_TRUE(logged("Looking for Devices  - 0 Found"));
    EXPECT_FALSE(device->usb_running());
    EXPECT_FALSE(device->send_value(0, 1, 0.5f));
    EXPECT_TRUE(logged("Send DMX: only enttec devices supported, but no device/not running"));
    EXPECT_EQ(device->output_universe()[0], 0);
}

TEST_F(Dmx, SendValueTable)
{
    make_device(true);
    ASSERT_TRUE(device->usb_running());
    struct send_case {
        int a, b;
        float value;
        bool sent;
        const char* report;  // empty when none
        size_t channel;      // 1-based, checked when sent
        uint8_t byte;
    };
    // Both ends of the ranges are covered: channels 1 and 512 pass, 0 and 513 do not. A value is
    // scaled by 255 and cut off, so 0.5 gives 127.5 and is sent as 127.
    const send_case cases[] = {
        {0, 512, 1.0f, true, "", 512, 255},
        {0, 1, 0.5f, true, "", 1, 127},
        {0, 0, 0.5f, false, "Send DMX: second index out of range [ 1..512 ]", 0, 0},
        {0, 513, 0.5f, false, "Send DMX: second index out of range [ 1..512 ]", 0, 0},
        {1, 5, 0.5f, false, "Send DMX: first index must be zero", 0, 0},
        {0, 5, 1.5f, false, "Send DMX: value out of range [ 0..1 ]", 0, 0},
        {0, 5, -0.1f, false, "Send DMX: value out of range [ 0..1 ]", 0, 0},
    };
    for (const send_case& c : cases) {
        log.lines.clear();
        // A full copy, so a refused send is shown to change none of the channels and not just the
        // one it named.
        const qel_universe before = device->output_universe();
        EXPECT_EQ(device->send_value(c.a, c.b, c.value), c.sent) << c.a << "/" << c.b << " " << c.value;
        if (c.sent) {
            EXPECT_EQ(device->output_universe()[c.channel - 1], c.byte);
            EXPECT_TRUE(reports_with("Send DMX").empty());
        } else {
            // Comparing the whole list also requires that a refused send reports once and for one
            // reason only.
            EXPECT_EQ(reports_with("Send DMX"), std::vector<std::string>{c.report});
            EXPECT_EQ(device->output_universe(), before);
        }
    }
}

TEST_F(Dmx, TheUsbProOpensAndSaysWhatItIs)
{
    make_device(true);
    EXPECT_TRUE(device->usb_running());
    const char* const lines[] = {
        "Looking for Devices  - 1 Found",
        "------ D2XX ------- Opening [Device 0] ------ Try 0",
        "D2XX Driver Version:: 02.0C.12 ",
        "Latency Timer:: 16 ",
        "PRO Connected Succesfully",
        "-----------::PRO Connected [Information Follows]::------------",
        "\t\t  FIRMWARE VERSION: 1.2",
        "\t\t  BREAK TIME: 196 micro sec ",
        "\t\t  MAB TIME: 10 micro sec",
        "\t\t  SEND REFRESH RATE: 40 packets/sec",
        "\t\t  SERIAL: 12345678 \n",
    };
    for (const char* l : lines)
        EXPECT_TRUE(logged(l)) << l;
    // Connecting writes just two requests, parameters and then serial number. Each carries two
    // zero bytes as data.
    const auto w = script.written();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0], (std::pair<int, bytes>{3, {0, 0}}));
    EXPECT_EQ(w[1], (std::pair<int, bytes>{10, {0, 0}}));
}

TEST_F(Dmx, AnInterfaceThatDoesNotAnswerIsClosedAgain)
{
    // Must be set before the device is made, because the parameter request goes out while it
    // connects.
    script.answers = false;
    make_device(true);
    EXPECT_FALSE(device->usb_running());
    EXPECT_TRUE(logged("GET_WIDGET_PARAMS_REPLY: got no response ... "));
    // The open itself succeeded here, so the handle has to be given back, and only once.
    EXPECT_EQ(script.closes, 1);
}

TEST_F(Dmx, ALibraryThatCannotStartOrLacksAFunctionOpensNothing)
{
    script.starts = false;
    make_device(true);
    EXPECT_FALSE(device->usb_running());
    EXPECT_EQ(count_logged("Cannot load ftdi library"), 1u);
    // The device goes before the library is unloaded and replaced. The unload is needed so that
    // the next device looks its functions up again in the library that lacks one.
    device.reset();
    qel_ftdi_unload();
    script.starts = true;
    qel_d2xx_install(scripted_library("FT_ResetDevice"));
    make_device(true);
    EXPECT_FALSE(device->usb_running()) << "all fourteen functions are needed";
}

TEST_F(Dmx, ReceivedPacketsDeliverTheirChannels)
{
    make_device(true);
    set_merge_mode(1);
    // Values run from 1 to 250 and are never 0, so a lost channel shows. As 250 does not divide
    // 256, a shift by 256 shows too: index 0 holds 1 and index 256 holds 7.
    bytes full(512);
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = static_cast<uint8_t>(i % 250 + 1);
    script.play(received_dmx(full));
    ASSERT_TRUE(frames_until([&] { return device->output_universe()[511] == full[511]; }));
    qel_universe out = device->output_universe();
    EXPECT_EQ(bytes(out.begin(), out.end()), full);

    // A packet may carry fewer than 512 channels, and the rest then count as 0. Index 30 held 31
    // from the full universe, so its change to 0 tells that the short one has arrived.
    bytes short_universe(24, 9);
    bytes expected = short_universe;
    expected.resize(512, 0);
    script.play(received_dmx(short_universe));  // length 26
    ASSERT_TRUE(frames_until([&] { return device->output_universe()[30] == 0; }));
    out = device->output_universe();
    EXPECT_EQ(bytes(out.begin(), out.end()), expected);
}

TEST_F(Dmx, MalformedPacketsDeliverNothing)
{
    make_device(true);
    // Each bad message carries 200 on channel 100; a good one behind it sets
    // channel 1, so the test knows the bad one has been read.
    bytes bad_channels(100, 0);
    // Index 99 is channel 100, since channels count from 1.
    bad_channels[99] = 200;
    bytes wrong_end = received_dmx(bad_channels);
    wrong_end.back() = 0xE6;
    // The length cases carry no channel 100. They check that the reader finds the start of the
    // good message after a length too small to hold status and start code, or one too large.
    bytes length_one = usb_message(5, {0});
    bytes length_zero = usb_message(5, {});
    // One byte more than the largest valid data: status, start code and 512 channels make 514.
    bytes too_long = usb_message(5, bytes(515, 0));
    struct bad_case {
        const char* what;
        bytes message;
    };
    const bad_case cases[] = {
        {"wrong end byte", wrong_end},
        {"wrong label", received_dmx(bad_channels, 0, 0, 9)},
        {"non-zero status", received_dmx(bad_channels, 1, 0)},
        {"RDM start code", received_dmx(bad_channels, 0, 0xCC)},
        {"length 1", length_one},
        {"length 0", length_zero},
        {"length 515", too_long},
    };
    uint8_t marker = 0;
    for (const bad_case& c : cases) {
        heard.events.clear();
        // A repeated value posts no event, so the marker rises with each case, from 1 to 7.
        // Channel 1 then changes every time, and its value tells which case's good message was
        // heard.
        ++marker;
        bytes good(1, marker);
        script.play(c.message);
        script.play(received_dmx(good));
        ASSERT_TRUE(frames_until([&] { return heard_channel(1, marker / 255.0f); })) << c.what;
        EXPECT_FALSE(heard_any_of_channel(100)) << c.what;
    }
}

TEST_F(Dmx, ChannelsSetBetweenFramesLeaveAsOneMessageAndClosingAsksForChanges)
{
    make_device(true);
    // One frame is run before counting, so anything the device sends on its first frame is not
    // taken for a result of the values set below.
    device->process();
    const size_t before = script.written().size();
    EXPECT_TRUE(device->send_value(0, 1, 1.0f));
    EXPECT_TRUE(device->send_value(0, 3, 0.5f));
    EXPECT_TRUE(device->send_value(0, 512, 0.2f));
    device->process();
    // The second frame has no new values and must not write the universe again.
    device->process();
    auto w = script.written();
    ASSERT_EQ(w.size(), before + 1) << "one message for the frame, none for an unchanged one";
    // Byte 0 is the start code, so channel n stands at index n. The values are 1.0 as 255, 0.5 as
    // 127 and 0.2 as 51.
    bytes expected(513, 0);
    expected[1] = 255;
    expected[3] = 127;
    expected[512] = 51;
    EXPECT_EQ(w.back(), (std::pair<int, bytes>{6, expected}));

    // Destroying the device writes a last message, label 8 with the byte 1, before the handle is
    // closed. The script outlives the device and can still be read.
    device.reset();
    w = script.written();
    EXPECT_EQ(w.back(), (std::pair<int, bytes>{8, {1}}));
    EXPECT_EQ(script.closes, 1);
}

TEST_F(Dmx, TheRealFtdiLayerFindsNoDeviceHere)
{
    // Replaces the scripted library that the constructor installed. The result depends on the
    // machine: the test expects that no such interface is plugged in.
    qel_ftdi_unload();
    qel_d2xx_install(qel_d2xx_system_library());
    make_device(true);
    EXPECT_FALSE(device->usb_running());
    EXPECT_TRUE(logged("Looking for Devices  - 0 Found"));
    EXPECT_FALSE(device->send_value(0, 1, 0.5f));
    device->process();  // and goes on
}
