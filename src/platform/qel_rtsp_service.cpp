// The RTSP answers. Sessions only remember which stream a client set up and
// when it last asked; the stream goes on whatever the clients do.
#include "platform/qel_rtsp_responder.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <random>

constexpr std::chrono::seconds qel_rtsp_service::session_timeout;
constexpr std::chrono::seconds qel_rtsp_service::renewal_lapse;
constexpr size_t qel_rtsp_service::max_sessions_per_source;

namespace {

const char* const server_line = "Server: Qelvaroth\r\n";
const char* const public_methods = "OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, GET_PARAMETER";

std::string status_line(int code)
{
    const char* reason = "OK";
    switch (code) {
    case 200: reason = "OK"; break;
    case 400: reason = "Bad Request"; break;
    case 404: reason = "Stream Not Found"; break;
    case 405: reason = "Method Not Allowed"; break;
    case 453: reason = "Not Enough Bandwidth"; break;
    case 454: reason = "Session Not Found"; break;
    case 455: reason = "Method Not Valid in This State"; break;
    case 461: reason = "Unsupported Transport"; break;
    case 505: reason = "RTSP Version Not Supported"; break;
    default: reason = "Internal Server Error"; break;
    }
    return "RTSP/1.0 " + std::to_string(code) + " " + reason + "\r\n";
}

// A CSeq we echo: 1 to 9 digits.
bool valid_cseq(const std::string& cseq)
{
    if (cseq.empty() || cseq.size() > 9)
        return false;
    for (char c : cseq)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The session id a request names ("Session: <id>[;timeout=...]").
std::string session_id(const qel_rtsp_request& request)
{
    std::string s = request.header("Session");
    const size_t semi = s.find(';');
    if (semi != std::string::npos)
        s.resize(semi);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

bool iequal_prefix(const std::string& s, size_t at, const char* word)
{
    for (size_t i = 0; word[i] != '\0'; ++i) {
        if (at + i >= s.size())
            return false;
        char c = s[at + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        char w = word[i];
        if (w >= 'A' && w <= 'Z')
            w = static_cast<char>(w - 'A' + 'a');
        if (c != w)
            return false;
    }
    return true;
}

// Whether one of the transports a client offers (comma-separated) is RTP
// over UDP multicast, the only way our streams go out.
bool offers_multicast(const std::string& transport)
{
    size_t start = 0;
    while (start <= transport.size()) {
        size_t end = transport.find(',', start);
        if (end == std::string::npos)
            end = transport.size();
        const std::string spec = transport.substr(start, end - start);
        size_t b = 0;
        while (b < spec.size() && spec[b] == ' ')
            ++b;
        // "RTP/AVP" or "RTP/AVP/UDP", then parameters after ';'.
        const size_t semi = spec.find(';', b);
        const std::string profile = spec.substr(b, semi == std::string::npos ? std::string::npos : semi - b);
        const bool udp = profile.size() >= 7 && iequal_prefix(profile, 0, "RTP/AVP") &&
                         (profile.size() == 7 || (profile.size() == 11 && iequal_prefix(profile, 7, "/UDP")));
        bool multicast = false;
        size_t p = semi;
        while (udp && p != std::string::npos) {
            const size_t next = spec.find(';', p + 1);
            const std::string param = spec.substr(p + 1, next == std::string::npos ? std::string::npos : next - p - 1);
            if (param.size() == 9 && iequal_prefix(param, 0, "multicast"))
                multicast = true;
            p = next;
        }
        if (udp && multicast)
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

qel_rtsp_service::qel_rtsp_service(qel_rtsp_catalog& catalog, std::string base_url, size_t table_size)
    : catalog_(catalog), base_url_(std::move(base_url)), max_sessions_(std::max<size_t>(table_size, 1))
{
}

qel_rtsp_service::answer qel_rtsp_service::bad_request()
{
    answer a;
    a.text = status_line(400) + server_line + "Connection: close\r\n\r\n";
    a.close = true;
    return a;
}

qel_rtsp_service::answer qel_rtsp_service::respond(const qel_rtsp_request& request, const std::string& source,
                                                   time_point now)
{
    const std::string cseq = request.header("CSeq");
    if (!valid_cseq(cseq))
        return bad_request();

    // The session the request named, once it is known to be live.
    std::string live;
    auto reply = [&](int code, const std::string& headers = {}, const std::string& body = {}) {
        answer a;
        a.session = live;
        a.text = status_line(code) + "CSeq: " + cseq + "\r\n" + server_line + headers;
        if (!body.empty())
            a.text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        a.text += "\r\n" + body;
        return a;
    };

    if (request.version != "RTSP/1.0")
        return reply(505);

    // A request that names a session keeps it alive; one that names a
    // session we do not have is refused.
    const std::string sid = session_id(request);
    session* known = nullptr;
    if (!sid.empty()) {
        auto it = sessions_.find(sid);
        if (it == sessions_.end() || now - it->second.last_request >= session_timeout) {
            if (it != sessions_.end())
                drop(it);
            return reply(454);
        }
        renew(it, now);
        known = &it->second;
        live = sid;
    }
    const std::string session_header =
        sid.empty() ? std::string() : "Session: " + sid + ";timeout=" + std::to_string(session_timeout.count()) + "\r\n";

    const std::string& m = request.method;
    if (m == "OPTIONS")
        return reply(200, "Public: " + std::string(public_methods) + "\r\n" + session_header);

    if (m == "DESCRIBE") {
        const std::string name = qel_rtsp_stream_name(request.uri);
        const auto stream = name.empty() ? std::nullopt : catalog_.find_stream(name);
        if (!stream)
            return reply(404);
        return reply(200,
                     "Content-Base: " + base_url_ + name + "/\r\n" + "Content-Type: application/sdp\r\n",
                     stream->sdp);
    }

    if (m == "SETUP") {
        const std::string name = qel_rtsp_stream_name(request.uri);
        const auto stream = name.empty() ? std::nullopt : catalog_.find_stream(name);
        if (!stream)
            return reply(404);
        if (known && known->stream != name)
            return reply(455);  // one stream per session
        if (!offers_multicast(request.header("Transport")))
            return reply(461);
        std::string id = sid;
        if (!known) {
            // Sessions past their time do not count.
            if (session_count(source) >= max_sessions_per_source || sessions_.size() >= max_sessions_)
                reclaim(now);
            if (session_count(source) >= max_sessions_per_source)
                return reply(453);
            if (sessions_.size() >= max_sessions_ && !make_room(source, now))
                return reply(453);  // every session is alive and fairly shared: nobody loses one
            // Drawn from the system's random source, so no client can name
            // another client's session from its own.
            std::random_device random;
            do {
                const uint64_t value = (static_cast<uint64_t>(random()) << 32) ^ random();
                char text[17];
                std::snprintf(text, sizeof text, "%016" PRIX64, value);
                id = text;
            } while (sessions_.count(id) != 0);
            add(id, name, source, now);
        }
        const std::string transport = "Transport: RTP/AVP;multicast;destination=" + stream->destination +
                                      ";port=" + std::to_string(stream->rtp_port) + "-" +
                                      std::to_string(stream->rtp_port + 1) + ";ttl=" + std::to_string(stream->ttl) +
                                      "\r\n";
        live = id;
        return reply(200,
                     transport + "Session: " + id + ";timeout=" + std::to_string(session_timeout.count()) + "\r\n");
    }

    if (m == "PLAY") {
        if (!known)
            return reply(454);
        if (!catalog_.find_stream(known->stream))
            return reply(404);
        return reply(200, session_header + "Range: npt=0.000-\r\n");
    }

    if (m == "GET_PARAMETER")
        return reply(200, session_header);  // a keep-alive, with or without a session

    if (m == "TEARDOWN") {
        if (!known)
            return reply(454);
        drop(sessions_.find(sid));
        live.clear();
        return reply(200);
    }

    return reply(405, "Allow: " + std::string(public_methods) + "\r\n");
}

void qel_rtsp_service::reclaim(time_point now)
{
    while (!by_age_.empty() && now - (*by_age_.begin())->second.last_request >= session_timeout)
        drop(*by_age_.begin());
}

bool qel_rtsp_service::named_earlier::operator()(entry a, entry b) const
{
    if (a->second.last_request != b->second.last_request)
        return a->second.last_request < b->second.last_request;
    return a->first < b->first;
}

void qel_rtsp_service::list(entry it, size_t held)
{
    family(it->second)[held].insert(it);
}

void qel_rtsp_service::unlist(entry it, size_t held)
{
    by_holding& sets = family(it->second);
    const auto set = sets.find(held);
    set->second.erase(it);
    if (set->second.empty())
        sets.erase(set);
}

void qel_rtsp_service::move_holding(const std::vector<entry>& of_address, size_t from, size_t to)
{
    for (const entry e : of_address) {
        unlist(e, from);
        list(e, to);
    }
}

qel_rtsp_service::entry qel_rtsp_service::add(const std::string& id, const std::string& stream,
                                              const std::string& source, time_point now)
{
    const entry it = sessions_.emplace(id, session{stream, source, now}).first;
    std::vector<entry>& mine = by_source_[source];
    move_holding(mine, mine.size(), mine.size() + 1);
    mine.push_back(it);
    list(it, mine.size());
    by_age_.insert(it);
    return it;
}

qel_rtsp_service::entry qel_rtsp_service::drop(entry it)
{
    by_age_.erase(it);
    const auto mine = by_source_.find(it->second.source);
    std::vector<entry>& of_address = mine->second;
    unlist(it, of_address.size());
    of_address.erase(std::find(of_address.begin(), of_address.end(), it));
    move_holding(of_address, of_address.size() + 1, of_address.size());
    if (of_address.empty())
        by_source_.erase(mine);
    return sessions_.erase(it);
}

void qel_rtsp_service::renew(entry it, time_point now)
{
    const size_t held = session_count(it->second.source);
    by_age_.erase(it);
    unlist(it, held);
    it->second.last_request = now;
    it->second.named_again = true;
    by_age_.insert(it);
    list(it, held);
}

bool qel_rtsp_service::make_room(const std::string& source, time_point now)
{
    const size_t taker = session_count(source);
    // Any address holding at least two more than the taker may give, not
    // only those holding the most: under a crowd the addresses holding the
    // most are often players, while others hold sessions a prober only set
    // up. One only set up goes first, then one whose player has stopped
    // renewing it; among equals the address holding more gives first, then
    // the session named longest ago. A session renewed within the lapse is
    // a player's: it is never taken, however many its address holds.
    // Each holding's sets are in that order, so the first of a set is the
    // one to give; a holding too small to give means every smaller one is.
    if (!set_up_only_.empty()) {
        const auto most = set_up_only_.rbegin();
        if (qel_rtsp_may_take_session(taker, most->first)) {
            drop(*most->second.begin());
            return true;
        }
    }
    for (auto held = named_again_.rbegin();
         held != named_again_.rend() && qel_rtsp_may_take_session(taker, held->first); ++held) {
        const entry oldest = *held->second.begin();
        if (now - oldest->second.last_request >= renewal_lapse) {
            drop(oldest);
            return true;
        }
    }
    return false;
}

bool qel_rtsp_may_take(size_t taker, size_t giver)
{
    return taker == 0 ? giver > 0 : giver > taker + 1;
}

bool qel_rtsp_may_take_session(size_t taker, size_t giver)
{
    return giver >= taker + 2;
}

bool qel_rtsp_service::is_in_use(const std::string& id) const
{
    const auto it = sessions_.find(id);
    return it != sessions_.end() && it->second.named_again;
}

size_t qel_rtsp_service::session_count(const std::string& source) const
{
    const auto it = by_source_.find(source);
    return it == by_source_.end() ? 0 : it->second.size();
}
