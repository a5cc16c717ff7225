/*
 * Connects to a shared memory area described by an XML file and turns the frames a peer process
 * puts there into a GL texture. Opening reads the description, builds a header from it, then
 * either writes that header into a new area or adopts the one found there. From then on header_ is
 * the only source for channels, sizes and frame length, so it must be settled before the stream
 * texture is made. Each texture request copies a frame out if the lock is free at that moment, and
 * uploads whatever the stream holds. The area's semaphore is held around each access to the
 * mapping and must be posted on every path after it was taken.
 */
#include "media/qel_videobridge.h"

#include "core/qel_error.h"
#include "core/qel_gl.h"
#include "core/qel_main_thread.h"
#include "core/qel_xml.h"
#include "media/qel_mediamanager.h"
#include "media/qel_media_globals.h"
#include "media/qel_shm_area.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <tinyxml.h>
#include <wx/log.h>

namespace {

constexpr int offset_name = 32;
constexpr int offset_magic = 64;
constexpr int offset_channels = 100;
constexpr int offset_width = 104;
constexpr int offset_height = 108;
constexpr int offset_total = 112;
constexpr int offset_header_bytes = 116;
// With its NUL the name fills bytes 32 to 63, right up to the magic at 64.
constexpr size_t longest_name = 31;
// Also keeps the total within a 32-bit header field: 4 x 16384 x 16384 + 120 = 1073741944.
constexpr int largest_edge = 16384;
// How long open waits for the peer to let go of the area's lock.
constexpr int lock_wait_ms = 200;

int32_t get_int(const uint8_t* header, int offset)
{
    return qel_shm_int(header, static_cast<size_t>(offset));
}

void put_int(uint8_t* header, int offset, int32_t v)
{
    std::memcpy(header + offset, &v, sizeof v);
}

// A decimal attribute; missing or not a number reads as 0.
long long int_attribute(const TiXmlElement* e, const char* name)
{
    // Parsing stops at the first character that is no digit, so "640px" reads as 640.
    const char* text = e->Attribute(name);
    return text ? std::strtoll(text, nullptr, 10) : 0;
}

// Takes the area's lock, waiting a little for a peer that is writing.
bool take_lock(qel_shm_area& area)
{
    // sem_timedwait takes an absolute time on the realtime clock, not a duration.
    timespec until{};
    ::clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += lock_wait_ms * 1000000L;
    // The carry keeps tv_nsec below one second, as sem_timedwait requires: 900000000 + 200000000
    // ns becomes one more second and 100000000 ns.
    until.tv_sec += until.tv_nsec / 1000000000L;
    until.tv_nsec %= 1000000000L;
    // A signal only restarts the wait. The deadline is absolute, so repeated interruptions do not
    // prolong it.
    while (::sem_timedwait(area.semaphore, &until) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

}  // namespace

bool qel_read_bridge_description(const std::string& path, qel_bridge_description& out, std::string& error)
{
    out = qel_bridge_description();
    error.clear();
    TiXmlDocument doc;
    // A document that does not load leaves `error` empty; open relies on that to tell this case
    // from a bad description.
    if (qel_load_document(doc, path) != qel_load_status::loaded)
        return false;
    const TiXmlElement* root = doc.RootElement();
    if (!root || std::strcmp(root->Value(), "QelvarothBridge") != 0) {
        error = "Malformed XML: QelvarothBridge not defined";
        return false;
    }
    const TiXmlElement* bridge = root->FirstChildElement("Bridge");
    if (!bridge) {
        error = "Malformed XML: Bridge not defined";
        return false;
    }
    const char* type_text = bridge->Attribute("type");
    const std::string type = type_text ? type_text : "";
    const long long channels = int_attribute(bridge, "channels");
    const long long index = int_attribute(bridge, "index");
    const long long size_x = int_attribute(bridge, "sizeX");
    const long long size_y = int_attribute(bridge, "sizeY");
    // Type "cam" with index 2 names the area "cam2"; a missing index counts as 0.
    const std::string name = type + std::to_string(index);
    // Missing or unreadable numbers arrive here as 0, so they are reported as absent rather than
    // out of range.
    if (channels == 0 || size_x == 0 || size_y == 0 || type.empty() || name.size() > longest_name) {
        error = "No sizes, no type or typename too long";
        return false;
    }
    if (!qel_shm_area::valid_name(name)) {
        error = "bridge type may hold only letters, digits, _ and -";
        return false;
    }
    // Checked while still 64 bits wide: 4294967299 channels would otherwise pass as 3 once
    // narrowed to int.
    if ((channels != 3 && channels != 4) || size_x <= 0 || size_y <= 0 || size_x > largest_edge ||
        size_y > largest_edge) {
        error = "bridge needs 3 or 4 channels and a size of 1 to 16384 pixels a side";
        return false;
    }
    out.name = name;
    out.channels = static_cast<int>(channels);
    out.width = static_cast<int>(size_x);
    out.height = static_cast<int>(size_y);
    return true;
}

std::array<uint8_t, qel_videobridge::header_bytes> qel_bridge_header(const qel_bridge_description& d)
{
    std::array<uint8_t, qel_videobridge::header_bytes> header{};
    std::memcpy(header.data() + offset_name, d.name.c_str(), std::min(d.name.size(), longest_name) + 1);
    header[offset_name + longest_name] = 0;
    std::memcpy(header.data() + offset_magic, qel_videobridge::magic, std::strlen(qel_videobridge::magic) + 1);
    // For 3 channels at 640 x 480 this gives 921600 + 120 = 921720 bytes.
    const long long total = static_cast<long long>(d.channels) * d.width * d.height + qel_videobridge::header_bytes;
    put_int(header.data(), offset_channels, d.channels);
    put_int(header.data(), offset_width, d.width);
    put_int(header.data(), offset_height, d.height);
    put_int(header.data(), offset_total, static_cast<int32_t>(total));
    put_int(header.data(), offset_header_bytes, qel_videobridge::header_bytes);
    return header;
}

std::string qel_bridge_header_fault(const uint8_t* h, size_t area_bytes)
{
    if (get_int(h, offset_header_bytes) != qel_videobridge::header_bytes)
        return "its header size is not 120";
    // The comparison includes the NUL, so a longer text that merely starts with the magic is
    // refused.
    if (std::memcmp(h + offset_magic, qel_videobridge::magic, std::strlen(qel_videobridge::magic) + 1) != 0)
        return "its magic is wrong";
    const int32_t channels = get_int(h, offset_channels);
    const int32_t w = get_int(h, offset_width), hgt = get_int(h, offset_height);
    if (channels != 3 && channels != 4)
        return "its header gives " + std::to_string(channels) + " channels";
    if (w <= 0 || hgt <= 0 || w > largest_edge || hgt > largest_edge)
        return "its header gives a size of " + std::to_string(w) + " x " + std::to_string(hgt);
    // The channel and size checks above bound these factors, so the product cannot overflow.
    const long long total = static_cast<long long>(channels) * w * hgt + qel_videobridge::header_bytes;
    // The total must agree both with the header's own sizes and with the real area; otherwise a
    // frame read could run past the area's end.
    if (get_int(h, offset_total) != total || static_cast<unsigned long long>(total) != area_bytes)
        return "its header's total of " + std::to_string(get_int(h, offset_total)) + " bytes does not match the " +
               std::to_string(area_bytes) + " bytes of the area";
    return std::string();
}

qel_videobridge::qel_videobridge()
{
    kind = qel_media_kind::video_bridge;
}

// Defined here because the public header only forward-declares qel_shm_area, and the unique_ptr
// needs the full type to delete it.
qel_videobridge::~qel_videobridge() = default;

int qel_videobridge::getKind()
{
    return kind;
}

int qel_videobridge::channels() const
{
    return get_int(header_.data(), offset_channels);
}

bool qel_videobridge::open(const std::string& path)
{
    set_media_file(path);
    // The stream texture is made in GL, which only the main thread may use.
    if (!qel_is_main_thread()) {
        error = "a video bridge opens only on the main thread";
        return false;
    }
    qel_bridge_description description;
    std::string problem;
    if (!qel_read_bridge_description(path, description, problem)) {
        // With no problem text the member `error` keeps what it held.
        if (!problem.empty())
            error = problem;
        return false;
    }
    header_ = qel_bridge_header(description);
    const std::string& name = description.name;
    const long long total = get_int(header_.data(), offset_total);

    auto area = std::make_unique<qel_shm_area>();
    if (!open_shared_area(*area, name, static_cast<size_t>(total), qel_shm_missing::create, false)) {
        wxLogMessage("video bridge %s: %s", wxString::FromUTF8(name), wxString::FromUTF8(area->problem));
        error = "cannot create ipc";
        return false;
    }
    // The semaphore is the lock around the area: held while the header is
    // read or written, as around every frame.
    if (!take_lock(*area)) {
        wxLogMessage("video bridge %s: the other process holds the area's lock", wxString::FromUTF8(name));
        error = "cannot create ipc";
        return false;
    }
    // Faults are collected instead of returned at once, so that the single post below releases the
    // lock for good and bad headers alike.
    std::string fault;
    if (area->existed) {
        std::array<uint8_t, header_bytes> found{};
        if (area->size < static_cast<size_t>(header_bytes) || !area->read(0, found.data(), found.size()))
            fault = "the area is shorter than its header";
        else
            fault = qel_bridge_header_fault(found.data(), area->size);
        // The peer's header wins over the description, so the picture may have another size or
        // channel count than the file asked for.
        if (fault.empty())
            header_ = found;
    } else {
        std::memcpy(area->mapping, header_.data(), header_bytes);
    }
    area->post();
    if (!fault.empty()) {
        wxLogMessage("video bridge %s: %s", wxString::FromUTF8(name), wxString::FromUTF8(fault));
        error = "cannot create ipc";
        return false;
    }
    // Kept only after every check passed; on the failures above the local pointer releases the
    // area.
    area_ = std::move(area);

    // Read back from header_, not from the description, since the peer's header may have replaced
    // it.
    const int w = get_int(header_.data(), offset_width), h = get_int(header_.data(), offset_height);
    qel_gl_scope gl;
    setDimensions(static_cast<unsigned>(w), static_cast<unsigned>(h), 1, 40.0f, false, false);
    stream_.init(w, h, this->channels() == 4, false);
    return true;
}

void qel_videobridge::getTexture(int& frame, qel_media_client*, int)
{
    if (area_ && area_->try_take()) {
        frame_.resize(static_cast<size_t>(get_int(header_.data(), offset_total) - header_bytes));
        // Copying into frame_ first lets the lock go before the stream is written, so the peer
        // waits only for the copy.
        const bool whole = area_->read(header_bytes, frame_.data(), frame_.size());
        area_->post();
        if (whole) {
            // `frame` still holds the caller's value here; it becomes the texture id only at the
            // end.
            stream_.write(frame_.data(), static_cast<int>(frame_.size()), frame);
        } else {
            // The peer shrank the area under its frames: the last one stays.
            qel_report_error("video bridge " + area_->path +
                             ": the other process shrank the shared area; no more frames are read");
            // Later calls then skip reading and go on showing the stream's last picture.
            area_.reset();
        }
    }
    // Runs even when no new frame was taken; a 0 result is replaced by the null texture.
    const unsigned texture = stream_.upload();
    frame = static_cast<int>(texture ? texture : qel_null_texture());
}
