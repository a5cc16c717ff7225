#include "control/qel_osc.h"

#include "control/qel_control_globals.h"
#include "control/qel_iomidi.h"
#include "control/qel_iotuio.h"
#include "control/qel_osc_packet_check.h"
#include "control/qel_osc_receiver.h"
#include "control/qel_osc_settings.h"
#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_frameclock.h"
#include "core/qel_globals.h"
#include "core/qel_helpers.h"
#include "core/qel_number.h"
#include "core/qel_performance_settings.h"
#include "core/qel_remote_log.h"
#include "core/qel_xml.h"
#include "media/qel_mediaframe.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_trackmanager.h"
#include "widgets/qel_address_resolver.h"
#include "widgets/qel_osc_dispatch.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widgetreg.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <lzf.h>
#include <net/if.h>
#include <netinet/in.h>
#include <osc/OscOutboundPacketStream.h>
#include <osc/OscReceivedElements.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>
#include <wx/log.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <vector>

namespace {
// Settings of the controller, read where used.
using namespace qel_osc_settings;

constexpr size_t packet_buffer_bytes = 8192;
// The mirroring bundle stops growing past this, so it stays one Ethernet frame.
constexpr size_t mirror_bundle_limit = 1399;
constexpr size_t patch_text_limit = 32768;
// The largest UDP payload over IPv4.
constexpr size_t max_udp_payload = 65507;
constexpr uint32_t text_line_sender = 0xffffffffu;
constexpr auto drop_line_interval = std::chrono::seconds(10);

// Set while a received "/qel/io/simulate" posts its events: those are not
// distributed again, so two machines that both distribute don't bounce one
// event between them for ever.
thread_local bool posting_remote_events = false;

std::string packet_of(const osc::OutboundPacketStream& p)
{
    return std::string(p.Data(), p.Size());
}

bool is_message_id(const char* s)
{
    if (std::strncmp(s, "MSGID", 5) != 0 || s[5] == '\0')
        return false;
    const char* digits = s + 5;
    if (*digits == '-' || *digits == '+')
        ++digits;
    if (*digits == '\0')
        return false;
    for (; *digits; ++digits)
        if (!std::isdigit(static_cast<unsigned char>(*digits)))
            return false;
    return true;
}

bool contains(const std::string& s, const char* part)
{
    return s.find(part) != std::string::npos;
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The arguments in the form a widget's handler takes.
std::vector<qel_osc_argument> widget_arguments(const std::vector<osc::ReceivedMessageArgument>& args)
{
    std::vector<qel_osc_argument> out;
    out.reserve(args.size());
    for (const osc::ReceivedMessageArgument& a : args) {
        qel_osc_argument w;
        w.type = a.TypeTag();
        if (a.IsFloat())
            w.f = a.AsFloatUnchecked();
        else if (a.IsInt32())
            w.i = a.AsInt32Unchecked();
        else if (a.IsString())
            w.s = a.AsStringUnchecked();
        else if (a.IsSymbol()) {
            w.type = 's';
            w.s = a.AsSymbolUnchecked();
        }
        out.push_back(std::move(w));
    }
    return out;
}

// The four-byte word at the start of an argument's data, whatever its type;
// 0 for the types that carry no data.
uint32_t first_word(const osc::ReceivedMessageArgument& a)
{
    switch (a.TypeTag()) {
    case 'T': case 'F': case 'N': case 'I': case '[': case ']':
        return 0;
    default:
        // Reads the first four bytes big-endian, which is what every typed
        // argument of four or more bytes starts with.
        return static_cast<uint32_t>(a.AsInt32Unchecked());
    }
}

// A sender for the log: its address, or what a text line came from.
std::string sender_text(uint32_t address)
{
    return address == text_line_sender ? std::string("a text line") : qel_osc_allowlist::dotted(address);
}

// The stopwatch fallback while no canvas hook is installed.
int process_stopwatch_ms()
{
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

std::string config_string(const char* path, const char* key, const char* def)
{
    qel_configref config;
    return config->get_string(path, key, def);
}
}

qel_osc_hooks& qel_osc_room_hooks()
{
    static qel_osc_hooks hooks;
    return hooks;
}

// --- Start and end ---------------------------------------------------------------

qel_osc::qel_osc()
{
    int32_t address = -1;
    int port = default_receive_port;
    bool receive = false;
    {
        qel_configref config;
        receive = config->get_bool(osc_path, "receive", false);
        if (receive) {
            port = config->get_int(receiving_path, "port", default_receive_port);
            address = config->get_int(receiving_path, "address", -1);
        }
        // Written with their defaults so the settings file shows them.
        config->get_bool(osc_path, "send", false);
        config->get_bool(osc_path, "sendingreply", false);
        config->get_bool(osc_path, "allow_remote_file_load", false);
        config->get_string(receiving_path, "allowed_senders", "");
        config->get_bool(receiving_path, "allow_any_sender", false);
    }
    if (receive) {
        report_bad_allowed_senders();
        receiver_ = std::make_unique<qel_osc_receiver>(
            address, port, [this](const char* bytes, size_t size, uint32_t from, int from_port) {
                enqueue_packet(bytes, size, from, from_port);
            });
    }
    get_filter_out();
}

void qel_osc::report_bad_allowed_senders()
{
    // The list is read again at each packet; what it cannot read is said
    // once, when receiving starts.
    const qel_osc_allowlist list(config_string(receiving_path, "allowed_senders", ""));
    for (const std::string& entry : list.bad_entries())
        qel_report_error("OSC: allowed sender not understood: " + entry);
}

qel_osc::~qel_osc()
{
    // Joins the receive thread first: nothing is queued after this.
    receiver_.reset();
}

int qel_osc::receive_port()
{
    return receiver_ ? receiver_->bound_port() : 0;
}

// --- Receiving ----------------------------------------------------------------------

qel_osc_packet qel_osc_packet::copy_of(const char* data, size_t size, uint32_t address, int port)
{
    qel_osc_packet packet;
    packet.bytes.reset(new char[size]);
    if (size > 0)
        std::memcpy(packet.bytes.get(), data, size);
    packet.size = size;
    packet.address = address;
    packet.port = port;
    return packet;
}

bool qel_osc::enqueue_packet(const char* bytes, size_t size, uint32_t address, int port)
{
    if (address != text_line_sender) {
        // The allow-list guards everything a packet can reach, so it is
        // applied before the packet is queued.
        bool any = false;
        std::string text;
        {
            qel_configref config;
            any = config->get_bool(receiving_path, "allow_any_sender", false);
            text = config->get_string(receiving_path, "allowed_senders", "");
        }
        if (text != allow_text_) {
            allow_text_ = text;
            allowlist_ = qel_osc_allowlist(text);
        }
        if (!any && !allowlist_.allows(address)) {
            ++refused_;
            ++refused_total_;
            last_refused_ = address;
            return false;
        }
    }
    // Anybody may send anything: what oscpack could misread never reaches
    // the queue.
    size_t messages = 0;
    if (!qel_osc_packet_is_sound(bytes, size, nullptr, &messages)) {
        count_malformed(address);
        return false;
    }
    const bool bytes_fit = queued_bytes_.fetch_add(size) + size <= queue_byte_limit;
    const bool messages_fit = queued_messages_.fetch_add(messages) + messages <= queue_message_limit;
    qel_osc_packet packet;
    if (bytes_fit && messages_fit) {
        packet = qel_osc_packet::copy_of(bytes, size, address, port);
        packet.messages = messages;
    }
    if (!bytes_fit || !messages_fit || !queue_.push(std::move(packet))) {
        queued_bytes_ -= size;
        queued_messages_ -= messages;
        count_overflow(!bytes_fit      ? queue_bound::bytes
                       : !messages_fit ? queue_bound::messages
                                       : queue_bound::packets);
        return false;
    }
    return true;
}

void qel_osc::count_overflow(queue_bound bound)
{
    ++overflow_[static_cast<size_t>(bound)];
    ++overflow_total_[static_cast<size_t>(bound)];
}

uint64_t qel_osc::overflow_count() const
{
    uint64_t all = 0;
    for (const auto& n : overflow_total_)
        all += n;
    return all;
}

void qel_osc::log_dropped_packets()
{
    const auto now = qel_log_limiter::clock::now();
    if (now - last_drop_line_ < drop_line_interval)
        return;
    const uint64_t refused = refused_.exchange(0);
    // Drops at each bound of the queue, which the line names: a flood of
    // small packets, of large ones and of packed bundles call for different
    // remedies at the sender.
    uint64_t overflow[queue_bounds];
    bool overflowed = false;
    for (size_t b = 0; b < queue_bounds; ++b) {
        overflow[b] = overflow_[b].exchange(0);
        overflowed = overflowed || overflow[b] > 0;
    }
    const uint64_t malformed = malformed_.exchange(0);
    if (refused == 0 && !overflowed && malformed == 0)
        return;
    last_drop_line_ = now;
    if (refused > 0)
        wxLogMessage("OSC: refused %llu packets from senders not allowed, the last from %s",
                     static_cast<unsigned long long>(refused),
                     qel_osc_allowlist::dotted(last_refused_.load()).c_str());
    static const struct {
        size_t limit;
        const char* unit;
    } bounds[queue_bounds] = {
        {queue_packet_limit, "packets"}, {queue_byte_limit, "bytes"}, {queue_message_limit, "messages"}};
    for (size_t b = 0; b < queue_bounds; ++b)
        if (overflow[b] > 0)
            wxLogMessage("OSC: dropped %llu packets, the receive queue was full (its bound of %zu %s; %llu in all)",
                         static_cast<unsigned long long>(overflow[b]), bounds[b].limit, bounds[b].unit,
                         static_cast<unsigned long long>(overflow_total_[b].load()));
    if (malformed > 0)
        wxLogMessage("OSC: dropped %llu malformed packets, the last from %s",
                     static_cast<unsigned long long>(malformed), sender_text(last_malformed_.load()).c_str());
}

void qel_osc::count_malformed(uint32_t address)
{
    ++malformed_;
    ++malformed_total_;
    last_malformed_ = address;
}

// Where the walk over one packet's messages stands, in the order they are
// dispatched (depth first).
struct qel_osc::message_walk {
    size_t skip = 0;   // messages an earlier poll dispatched
    size_t met = 0;    // messages met so far, skipped ones included
    bool budgeted = false;
};

void qel_osc::poll()
{
    // Taken out of the queue under its lock and dispatched without it: a text
    // line queued by a message waits for the next poll instead of the lock.
    // A flood must not cost the frame: past the budget the rest waits, even
    // inside a bundle, and the queue's bounds drop (and count) what does not
    // fit meanwhile.
    poll_until_ = std::chrono::steady_clock::now() + poll_time_budget;
    dispatched_ = 0;
    if (unfinished_ && dispatch_queued(*unfinished_))
        unfinished_.reset();
    if (!unfinished_ && !budget_spent())
        queue_.drain_while([this](qel_osc_packet& packet) {
            if (!dispatch_queued(packet)) {
                unfinished_ = std::move(packet);
                return false;
            }
            return !budget_spent();
        });
    log_dropped_packets();

    send_livesign();
    bool send = false, timesync = false;
    {
        qel_configref config;
        send = config->get_bool(osc_path, "send", false);
        timesync = config->get_bool(broadcast_path, "timesync", false);
    }
    if (send)
        send_changes();
    const auto& hooks = qel_osc_room_hooks();
    if (timesync && (!hooks.clock_hold || hooks.clock_hold() == 0))
        send_time_signal();
}

bool qel_osc::budget_spent() const
{
    // Every poll dispatches at least one message: on a machine so slow that
    // finding the place in a half-dispatched bundle takes the whole time, the
    // queue would otherwise never move again.
    if (dispatched_ == 0)
        return false;
    return dispatched_ >= poll_message_budget || std::chrono::steady_clock::now() >= poll_until_;
}

bool qel_osc::dispatch_queued(const qel_osc_packet& packet)
{
    message_walk walk;
    walk.skip = unfinished_done_;
    walk.budgeted = true;
    if (!dispatch_walk(packet, walk)) {
        unfinished_done_ = walk.met;
        return false;
    }
    unfinished_done_ = 0;
    queued_bytes_ -= packet.size;
    queued_messages_ -= packet.messages;
    return true;
}

void qel_osc::dispatch_packet(const qel_osc_packet& packet)
{
    message_walk whole;
    dispatch_walk(packet, whole);
}

bool qel_osc::dispatch_walk(const qel_osc_packet& packet, message_walk& walk)
{
    // Queued packets were walked on arrival; this guards every other way in
    // (once per packet: a packet taken up again is the same bytes).
    if (walk.skip == 0 && !qel_osc_packet_is_sound(packet.data(), packet.size)) {
        count_malformed(packet.address);
        return true;
    }
    try {
        osc::ReceivedPacket p(packet.data(), packet.size);
        if (p.IsBundle())
            return dispatch_bundle(osc::ReceivedBundle(p), packet.address, packet.port, walk);
        // A lone message: no poll stops inside it, so nothing is skipped.
        if (walk.budgeted && budget_spent())
            return false;
        ++walk.met;
        dispatch(osc::ReceivedMessage(p), packet.address, packet.port);
        return true;
    } catch (...) {
        // A malformed packet or bundle element ends the packet, quietly:
        // anybody may send anything.
        return true;
    }
}

bool qel_osc::dispatch_bundle(const osc::ReceivedBundle& bundle, uint32_t address, int port, message_walk& walk)
{
    // Time tags are not looked at: every message goes at once, in order.
    for (auto e = bundle.ElementsBegin(); e != bundle.ElementsEnd(); ++e) {
        if (e->IsBundle()) {
            if (!dispatch_bundle(osc::ReceivedBundle(*e), address, port, walk))
                return false;
            continue;
        }
        if (walk.met < walk.skip) {
            ++walk.met;  // dispatched by an earlier poll
            continue;
        }
        if (walk.budgeted && budget_spent())
            return false;
        ++walk.met;
        dispatch(osc::ReceivedMessage(*e), address, port);
    }
    return true;
}

void qel_osc::dispatch(const osc::ReceivedMessage& message, uint32_t address, int port)
{
    (void)port;
    ++dispatched_;
    if (qel_shutting_down)
        return;
    {
        qel_configref config;
        if (!config->get_bool(osc_path, "receive", false) && !config->get_bool(rs232_path, "receive_osc_rs232", false))
            return;
    }
    // Each message runs on its own: a wrong argument ends this one only.
    try {
        const std::string addr = message.AddressPattern();
        std::vector<osc::ReceivedMessageArgument> args;
        for (auto a = message.ArgumentsBegin(); a != message.ArgumentsEnd(); ++a)
            args.push_back(*a);

        std::string id;
        unsigned cursor = 0;
        if (!args.empty() && args[0].IsString() && is_message_id(args[0].AsStringUnchecked())) {
            id = args[0].AsStringUnchecked();
            cursor = 1;
        }

        bool dump = false;
        {
            qel_configref config;
            dump = config->get_bool(osc_path, "dump_received", false);
        }
        if (dump) {
            char head[32];
            std::snprintf(head, sizeof head, "%8lu:", static_cast<unsigned long>(static_cast<uint32_t>(qel_clock_ms)));
            std::string line = head + addr;
            if (cursor < args.size() && args[cursor].IsFloat()) {
                char value[64];
                std::snprintf(value, sizeof value, " %f", args[cursor].AsFloatUnchecked());
                line += value;
            } else if (cursor < args.size() && args[cursor].IsString()) {
                line += std::string(" ") + args[cursor].AsStringUnchecked();
            }
            qel_status_text(qel_printable_remote_text(line));
        }

        const bool string_at_cursor = cursor < args.size() && args[cursor].IsString();
        if (contains(addr, "/tuio")) {
            if (g_iotuio)
                g_iotuio->handle_osc(message);
        } else if (contains(addr, "/qel/log")) {
            const auto& hooks = qel_osc_room_hooks();
            if (string_at_cursor && hooks.log_remote_line)
                hooks.log_remote_line(qel_printable_remote_text(args[cursor].AsStringUnchecked()));
        } else if (contains(addr, "/qel/io/simulate")) {
            if (string_at_cursor && sender_vs_self(address) != 0) {
                const std::string text = args[cursor].AsStringUnchecked();
                if (!text.empty() && text[0] == '/') {
                    enqueue_text_line(text);
                } else {
                    posting_remote_events = true;
                    try {
                        simulate_event(text, true);
                    } catch (...) {
                        posting_remote_events = false;
                        throw;
                    }
                    posting_remote_events = false;
                }
            }
        } else if (addr == "/qel/broadcast") {
            handle_time_signal(message, cursor, address);
        } else if (addr == "/qel/midi") {
            handle_midi(message);
        } else if (addr == "/qel/sync") {
            handle_sync(message, id, cursor);
        } else if (contains(addr, "/qel/master")) {
            handle_master(message, cursor);
        } else {
            dispatch_to_widget(message, id, cursor);
        }
    } catch (...) {
    }
}

void qel_osc::dispatch_to_widget(const osc::ReceivedMessage& message, const std::string& id, unsigned cursor)
{
    const std::string addr = message.AddressPattern();
    std::vector<osc::ReceivedMessageArgument> args;
    for (auto a = message.ArgumentsBegin(); a != message.ArgumentsEnd(); ++a)
        args.push_back(*a);

    bool handled = false;
    {
        qel_ref<qel_address_resolver> resolver;
        qel_ptr<qel_widget> widget = resolver->resolve(addr);
        if (!widget) {
            reports_.log("resolve " + addr, "could not resolve " + addr);
            return;
        }
        // A widget that answers (a clip's "/qel/reply") names the address it
        // was reached by, which may be an alias of its own ("active").
        const qel_osc_dispatch_scope delivering(addr);
        handled = widget->handle_osc_message(widget_arguments(args), id);
    }
    if (handled || cursor >= args.size())
        return;
    if (args[cursor].IsBlob()) {
        const void* data = nullptr;
        osc::osc_bundle_element_size_t size = 0;
        args[cursor].AsBlobUnchecked(data, size);
        load_patch_blob(static_cast<const char*>(data), size);
        return;
    }
    reports_.log("command " + addr, "could not handle unknown command to " + addr);
}

void qel_osc::load_patch_blob(const char* data, int32_t size)
{
    // The LZF stream is walked before liblzf unpacks it: every run and back
    // reference stays inside the blob and the text, and no blob larger than
    // a datagram is taken.
    if (!g_trackmanager || size <= 0 || static_cast<size_t>(size) > qel_osc_receiver::max_datagram_bytes)
        return;
    const size_t unpacked =
        qel_lzf_unpacked_size(reinterpret_cast<const unsigned char*>(data), static_cast<size_t>(size), patch_text_limit);
    if (unpacked == 0)
        return;
    std::vector<char> text(unpacked);
    const unsigned n =
        lzf_decompress(data, static_cast<unsigned>(size), text.data(), static_cast<unsigned>(text.size()));
    if (n != unpacked)
        return;
    TiXmlDocument doc;
    std::string problem;
    const qel_load_status parsed = qel_parse_document(doc, text.data(), n, &problem);
    if (parsed == qel_load_status::too_deep)
        reports_.log("patch depth", "OSC: a received patch was left out: " + problem);
    if (parsed != qel_load_status::loaded)
        return;
    const TiXmlElement* patch = doc.FirstChildElement("QelvarothPatch_V2_0");
    const TiXmlElement* track = patch ? patch->FirstChildElement("Track") : nullptr;
    if (!track)
        return;
    const qel_track::layers_load loaded = g_trackmanager->load_active_track_xml(track, remote_file_loads_allowed());
    if (loaded.clips_without_media > 0)
        reports_.log("patch media", "OSC: a received patch's clips stay empty: opening media files by remote "
                                    "control is switched off (\"/osc/\" \"allow_remote_file_load\")");
    if (loaded.clips_not_opened > 0)
        reports_.log("patch media not opened", "OSC: a received patch named media that could not be opened; the "
                                               "layers showing it stand without a clip");
    if (loaded.skipped_layers > 0)
        reports_.log("patch slots", "OSC: a received patch named layer slots the track does not have; those layers "
                                    "were left out");
}

void qel_osc::handle_time_signal(const osc::ReceivedMessage& message, unsigned cursor, uint32_t address)
{
    bool force = false;
    {
        qel_configref config;
        if (!config->get_bool(broadcast_path, "timesync", false))
            return;
        force = config->get_bool(broadcast_path, "force_listen_timesync_regardless_ip", false);
    }
    std::vector<osc::ReceivedMessageArgument> args;
    for (auto a = message.ArgumentsBegin(); a != message.ArgumentsEnd(); ++a)
        args.push_back(*a);
    if (cursor + 1 >= args.size() || !args[cursor].IsString() ||
        std::strcmp(args[cursor].AsStringUnchecked(), "time_signal") != 0 || !args[cursor + 1].IsInt64())
        return;
    const int s = sender_vs_self(address);
    if (!(s > 0 || (force && s != 0)))
        return;
    const auto& hooks = qel_osc_room_hooks();
    if (hooks.set_clock)
        hooks.set_clock(static_cast<int32_t>(static_cast<uint32_t>(args[cursor + 1].AsInt64Unchecked())));
}

void qel_osc::handle_midi(const osc::ReceivedMessage& message)
{
    if (message.ArgumentCount() != 4 || !g_iomidi)
        return;
    uint32_t w[4];
    int i = 0;
    for (auto a = message.ArgumentsBegin(); a != message.ArgumentsEnd(); ++a)
        w[i++] = first_word(*a);
    g_iomidi->handle_packed_timecode(w[0], w[1], w[2], w[3]);
}

void qel_osc::handle_sync(const osc::ReceivedMessage& message, const std::string& id, unsigned cursor)
{
    std::vector<osc::ReceivedMessageArgument> args;
    for (auto a = message.ArgumentsBegin(); a != message.ArgumentsEnd(); ++a)
        args.push_back(*a);
    int v = 0;
    if (cursor < args.size()) {
        if (args[cursor].IsFloat()) {
            const float f = args[cursor].AsFloatUnchecked();
            // Truncated toward zero; out-of-range and NaN clocks become 0.
            v = (f == f && f < 2147483520.0f && f > -2147483520.0f) ? static_cast<int>(f) : 0;
        } else if (args[cursor].IsInt32()) {
            v = args[cursor].AsInt32Unchecked();
        }
    }
    v = std::max(v, 0);
    const auto& hooks = qel_osc_room_hooks();
    const int t = hooks.stopwatch_ms ? hooks.stopwatch_ms() : process_stopwatch_ms();
    last_livesign_ms_ = v;
    sync_frame_ = qel_frame_count;
    if (hooks.set_clock)
        hooks.set_clock(v);

    char buffer[packet_buffer_bytes];
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    p << osc::BeginBundleImmediate << osc::BeginMessage("/qel/reply");
    if (!id.empty())
        p << id.c_str();
    p << "/qel/sync" << osc::TimeTag(1) << static_cast<osc::int32>(qel_ms_between(v, t)) << osc::EndMessage
      << osc::EndBundle;
    send_reply(packet_of(p));
}

void qel_osc::handle_master(const osc::ReceivedMessage& message, unsigned cursor)
{
    const std::string addr = message.AddressPattern();
    std::vector<osc::ReceivedMessageArgument> args;
    for (auto a = message.ArgumentsBegin(); a != message.ArgumentsEnd(); ++a)
        args.push_back(*a);
    if (cursor >= args.size() || !args[cursor].IsString())
        return;
    const std::string command = lower(addr.substr(addr.rfind('/') + 1));
    const std::string path = args[cursor].AsStringUnchecked();
    const auto& hooks = qel_osc_room_hooks();
    bool show = command == "load_showfile";
    bool keystone = command == "load_keystonefile";
    if (!show && !keystone)
        return;
    const bool right_kind = show ? (qel_ends_with_ignoring_case(path, ".qelshowfile") ||
                                    qel_ends_with_ignoring_case(path, ".qes") || qel_ends_with_ignoring_case(path, ".qel"))
                                 : qel_ends_with_ignoring_case(path, ".qelkeystone2");
    // Another machine may name any path: only files of the command's kind
    // that exist, and only while the operator allows remote loads. The
    // sender is told which rule refused it, each under the command's one key,
    // so a flood still writes one line a command an interval.
    const char* refused = nullptr;
    if (!remote_file_loads_allowed())
        refused = "remote file loads are not allowed";
    else if (!right_kind)
        refused = show ? "not a showfile, set or packed show" : "not a keystone file";
    else if (!qel_is_regular_file(path))
        refused = "the file does not exist or is not a regular file";
    if (refused) {
        reports_.log("master " + command, "OSC: " + command + " of \"" + path + "\" ignored (" + refused + ")");
        return;
    }
    // Whatever the load finds wrong was asked for by the sender: to the
    // remote log.
    const qel_remote_cause cause(show ? "OSC load_showfile" : "OSC load_keystonefile");
    if (show && hooks.open_showfile)
        hooks.open_showfile(path);
    else if (keystone && hooks.load_keystone_file)
        hooks.load_keystone_file(path);
}

void qel_osc::enqueue_text_line(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> tokens;
    for (std::string t; in >> t;)
        tokens.push_back(t);
    if (tokens.empty())
        return;
    bool translate = false;
    {
        qel_configref config;
        translate = config->get_bool(rs232_path, "translate_int", false);
    }
    const std::string& address = tokens[0];
    std::vector<char> buffer(packet_buffer_bytes);
    osc::OutboundPacketStream p(buffer.data(), buffer.size());
    p << osc::BeginBundleImmediate << osc::BeginMessage(address.c_str());
    for (size_t i = 1; i < tokens.size(); ++i) {
        const char* s = tokens[i].c_str();
        char* end = nullptr;
        const double number = std::strtod(s, &end);
        // A number beyond a float is clamped to the float range; "nan" and
        // "inf" stay texts.
        const std::optional<float> value =
            qel_finite_float(translate && !contains(address, "set") ? number / 65535.0 : number);
        if (end != s && *end == '\0' && value) {
            p << *value;
        } else {
            p << s;
        }
    }
    p << osc::EndMessage << osc::EndBundle;
    const std::string bytes = packet_of(p);
    enqueue_packet(bytes.data(), bytes.size(), text_line_sender, -1);
}

int qel_osc::sender_vs_self(uint32_t address)
{
    uint32_t local = 0;
    if (!local_address_for(address, local))
        return 1;
    const int32_t d = static_cast<int32_t>(local - address);
    return d > 0 ? 1 : (d < 0 ? -1 : 0);
}

void qel_osc::read_interfaces()
{
    interfaces_read_ = std::chrono::steady_clock::now();
    interfaces_known_ = true;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return;
    interfaces_.clear();
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP))
            continue;
        const uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        const uint32_t m =
            i->ifa_netmask ? ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr) : ~0u;
        interfaces_.emplace_back(a, m);
    }
    ::freeifaddrs(list);
}

bool qel_osc::local_address_for(uint32_t address, uint32_t& local)
{
    // A listener bound to one address is reached through that address.
    const int32_t bound = receiver_ ? receiver_->bind_address() : -1;
    if (bound != -1) {
        local = static_cast<uint32_t>(bound);
        return true;
    }
    // Otherwise the interface whose subnet holds the sender answers (its
    // own address first), as the kernel's routes would; the list is read
    // again when nothing matches, but not more than once a second, so a
    // sender that makes up addresses costs no system call per packet.
    const auto match = [&] {
        for (const auto& [a, m] : interfaces_)
            if (a == address) {
                local = a;
                return true;
            }
        for (const auto& [a, m] : interfaces_)
            if ((a & m) == (address & m)) {
                local = a;
                return true;
            }
        return false;
    };
    if (!interfaces_known_)
        read_interfaces();
    if (match())
        return true;
    if (std::chrono::steady_clock::now() - interfaces_read_ >= std::chrono::seconds(1)) {
        read_interfaces();
        if (match())
            return true;
    }
    auto known = local_address_.find(address);
    if (known != local_address_.end()) {
        local = known->second;
        return true;
    }
    // A sender beyond every subnet: a throwaway socket asks the kernel
    // which local address reaches it (connecting a UDP socket sends
    // nothing); the answers are kept for a bounded number of senders.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(9);
    sockaddr_in got{};
    socklen_t len = sizeof got;
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&got), &len) == 0;
    ::close(fd);
    if (!ok)
        return false;
    local = ntohl(got.sin_addr.s_addr);
    if (local_address_.size() >= sender_cache_limit)
        local_address_.clear();
    local_address_[address] = local;
    return true;
}

// --- Sending ------------------------------------------------------------------------

bool qel_osc::replies_on() const
{
    qel_configref config;
    return config->get_bool(osc_path, "sendingreply", false);
}

bool qel_osc::send_reply(const std::string& packet)
{
    std::string address;
    int port = default_reply_port;
    {
        qel_configref config;
        if (!config->get_bool(osc_path, "sendingreply", false))
            return false;
        address = config->get_string(reply_path, "address", default_endpoint);
        port = config->get_int(reply_path, "port", default_reply_port);
    }
    if (qel_shutting_down)
        return false;
    if (reply_sink_) {
        reply_sink_(packet);
        return true;
    }
    return sockets_.send(packet, address, port);
}

bool qel_osc::send_to_sending(const std::string& packet)
{
    std::string address;
    int port = default_send_port;
    {
        qel_configref config;
        address = config->get_string(sending_path, "address", default_endpoint);
        port = config->get_int(sending_path, "port", default_send_port);
    }
    return sockets_.send(packet, address, port);
}

bool qel_osc::send_broadcast(const std::string& packet)
{
    std::string address;
    int port = default_receive_port;
    {
        qel_configref config;
        address = config->get_string(broadcast_path, "address", default_endpoint);
        port = config->get_int(receiving_path, "port", default_receive_port);
    }
    return sockets_.send(packet, address, port);
}

bool qel_osc::send_to_host(const std::string& packet, const std::string& host, int port)
{
    return sockets_.send(packet, host, port);
}

void qel_osc::send_livesign()
{
    // The new clock shows from the next frame on; a live sign now would
    // carry the old one and come at once instead of one second after it.
    if (qel_frame_count == sync_frame_)
        return;
    const int now = qel_clock_ms;
    // A clock behind the last live sign was moved back: a sync's hold ended
    // and the clock returned to its own source, or a sync carried a value
    // the clock never took (counting frames, or far ahead). The second is
    // counted again from the clock as it stands, so the live sign comes
    // within a second whatever value a sync carried.
    if (qel_ms_between(last_livesign_ms_, now) < 0)
        last_livesign_ms_ = now;
    if (qel_ms_between(last_livesign_ms_, now) <= 999)
        return;
    last_livesign_ms_ = now;
    {
        qel_configref config;
        if (!config->get_bool(osc_path, "sendingreply", false))
            return;
    }
    int w = 0, h = 0;
    qel_mixer_render_size(w, h);
    char buffer[packet_buffer_bytes];
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    p << osc::BeginBundleImmediate << osc::BeginMessage("/qel/reply") << "livesign" << static_cast<osc::int32>(now)
      << static_cast<osc::int32>(qel_frame_count)
      << static_cast<osc::int32>(std::min<int64_t>(qel_ram_frame_total(), INT32_MAX)) << 0.0f
      << static_cast<osc::int32>(qel_get_cpu_count()) << static_cast<osc::int32>(w) << static_cast<osc::int32>(h)
      << osc::EndMessage << osc::EndBundle;
    send_reply(packet_of(p));
}

void qel_osc::send_time_signal()
{
    if (qel_shutting_down)
        return;
    // The clamped rate: a frame rate of 0 in the settings must not divide by
    // zero here.
    const int fps = qel_frame_period::clamp_fps(qel_setting_framerate());
    char buffer[packet_buffer_bytes];
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    p << osc::BeginBundleImmediate << osc::BeginMessage("/qel/broadcast") << "time_signal"
      << static_cast<osc::int64>(static_cast<int64_t>(qel_clock_ms) + 1000 / fps) << osc::EndMessage
      << osc::EndBundle;
    send_broadcast(packet_of(p));
}

void qel_osc::distribute_io_event(const std::string& device, const std::string& key, float value, int type,
                                  int /*source*/)
{
    if (posting_remote_events || qel_shutting_down)
        return;
    {
        qel_configref config;
        if (!config->get_bool(broadcast_path, "distribute_io_events", false))
            return;
    }
    // Only the devices the receiving side can post into; a timer or TUIO
    // event would fail there.
    static const char* const postable[] = {"Midi", "DMX", "Keyboard", "Wii"};
    if (std::none_of(std::begin(postable), std::end(postable),
                     [&](const char* name) { return lower(device) == lower(name); }))
        return;
    const char* word = type == 1 ? "fix" : type == 2 ? "increment" : type == 3 ? "decrement" : "none";
    char number[64];
    std::snprintf(number, sizeof number, "%f", value);
    const std::string text = device + " " + qel_simulate_key_text(key) + " " + number + " " + word;
    std::vector<char> buffer(packet_buffer_bytes + text.size());
    osc::OutboundPacketStream p(buffer.data(), buffer.size());
    p << osc::BeginBundleImmediate << osc::BeginMessage("/qel/io/simulate") << text.c_str() << osc::EndMessage
      << osc::EndBundle;
    send_broadcast(packet_of(p));
}

void qel_osc::send_patch_blob()
{
    if (!g_trackmanager)
        return;
    TiXmlDocument doc;
    TiXmlElement* root = static_cast<TiXmlElement*>(doc.LinkEndChild(new TiXmlElement("QelvarothPatch_V2_0")));
    TiXmlElement* track = static_cast<TiXmlElement*>(root->LinkEndChild(new TiXmlElement("Track")));
    g_trackmanager->save_active_track_layers(track);
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    doc.Accept(&printer);
    const std::string text = printer.CStr();
    std::vector<char> compressed(text.size() * 2 + 64);
    const unsigned n = lzf_compress(text.data(), static_cast<unsigned>(text.size()), compressed.data(),
                                    static_cast<unsigned>(compressed.size()));
    // The packet is sized from the blob; only what UDP cannot carry (or a
    // text the receiver could not unpack) stays unsent, and the flag stays
    // raised so a later, smaller patch still goes.
    const size_t packet_bytes = n + 64;
    if (n == 0 || packet_bytes > max_udp_payload || text.size() > patch_text_limit) {
        if (!patch_too_large_said_)
            wxLogMessage("OSC: the active track's patch is too large to send (%u bytes of text)",
                         static_cast<unsigned>(text.size()));
        patch_too_large_said_ = true;
        return;
    }
    std::vector<char> buffer(packet_bytes);
    osc::OutboundPacketStream p(buffer.data(), buffer.size());
    p << osc::BeginBundleImmediate << osc::BeginMessage("/qel/trackmanager")
      << osc::Blob(compressed.data(), static_cast<osc::osc_bundle_element_size_t>(n)) << osc::EndMessage
      << osc::EndBundle;
    patch_changed_ = false;
    patch_too_large_said_ = false;
    send_to_sending(packet_of(p));
}

void qel_osc::send_changes()
{
    if (qel_shutting_down)
        return;
    try {
        if (patch_changed_ && passes_filter("/qel/trackmanager"))
            send_patch_blob();
        if (!g_trackmanager)
            return;
        std::map<std::string, float> values;
        g_trackmanager->export_parameters("/qel/", values);
        char buffer[packet_buffer_bytes];
        osc::OutboundPacketStream p(buffer, sizeof buffer);
        p << osc::BeginBundleImmediate;
        int messages = 0;
        // std::string's order is byte-wise (char_traits compares as unsigned
        // char), the order a follower's mirror expects.
        for (const auto& [address, value] : values) {
            if (p.Size() > mirror_bundle_limit)
                break;
            auto last = last_sent_.find(address);
            if (last != last_sent_.end() && last->second == value)
                continue;
            last_sent_[address] = value;
            if (!passes_filter(address))
                continue;
            p << osc::BeginMessage(address.c_str()) << value << osc::EndMessage;
            ++messages;
        }
        p << osc::EndBundle;
        if (messages > 0)
            send_to_sending(packet_of(p));
    } catch (...) {
        // This frame's mirroring ends; the next frame tries again.
    }
}

// --- The sending filter -----------------------------------------------------------

std::string qel_osc::get_filter_out()
{
    filter_text_ = config_string(sending_path, "filter_out", "");
    return filter_text_;
}

void qel_osc::set_filter_out(const std::string& text)
{
    {
        qel_configref config;
        config->set_string(sending_path, "filter_out", text);
    }
    filter_text_ = text;
}

bool qel_osc::passes_filter(const std::string& address) const
{
    return filter_passes(filter_text_, address);
}

bool qel_osc::filter_passes(const std::string& filter, const std::string& address)
{
    std::vector<std::string> include, exclude;
    std::istringstream lines(filter);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        std::vector<std::string> fields;
        size_t start = 0;
        while (true) {
            const size_t comma = line.find(',', start);
            fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        if (fields.size() < 2 || fields[0].empty() || fields[1].empty())
            continue;
        std::string pattern = fields[1];
        pattern.erase(std::remove(pattern.begin(), pattern.end(), '*'), pattern.end());
        if (fields[0] == "+")
            include.push_back(pattern);
        else if (fields[0] == "-")
            exclude.push_back(pattern);
    }
    const auto occurs = [&](const std::string& p) { return address.find(p) != std::string::npos; };
    return (include.empty() || std::any_of(include.begin(), include.end(), occurs)) &&
           std::none_of(exclude.begin(), exclude.end(), occurs);
}

// --- Remote file loads ------------------------------------------------------------

bool qel_osc::remote_file_loads_allowed() const
{
    qel_configref config;
    return config->get_bool(osc_path, "allow_remote_file_load", false);
}

void qel_osc::allow_remote_file_loads(bool allowed)
{
    qel_configref config;
    config->set_bool(osc_path, "allow_remote_file_load", allowed);
}
