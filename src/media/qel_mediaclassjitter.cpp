/*
 * Plays video frames that another process leaves in shared memory. open parses the index and hands
 * it to open_index, which reads the frame size from the control area, checks it, then opens the
 * bridge's own frame area and sets up the stream texture to match. After that, getTexture copies
 * at most one waiting frame per call through frame_ into the stream.
 */
#include "media/qel_mediaclassjitter.h"

#include "core/qel_error.h"
#include "core/qel_gl.h"
#include "media/qel_mediamanager.h"
#include "media/qel_media_globals.h"
#include "media/qel_shm_area.h"

#include <cstdlib>
#include <cstring>
#include <wx/log.h>

namespace {

constexpr int record_start = 4;
constexpr int record_bytes = 268;
constexpr int record_width = 260;
constexpr int record_height = 264;
// Also keeps byte counts within int: 16384 x 16384 x 4 is 1073741824, so getTexture can cast a
// frame's size.
constexpr int largest_edge = 16384;

void report_connection_lost()
{
    qel_report_error("jitter bridge: connection lost please restart jitter & qel");
}

}  // namespace

qel_mediaclassjitter::qel_mediaclassjitter()
{
    kind = qel_media_kind::jitter_bridge;
}

// Defined here, where qel_shm_area is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
qel_mediaclassjitter::~qel_mediaclassjitter() = default;

int qel_mediaclassjitter::getKind()
{
    return kind;
}

std::string qel_mediaclassjitter::getDisplayEffect()
{
    return "sys_jitter";
}

bool qel_mediaclassjitter::open(const std::string& path)
{
    char* end = nullptr;
    const long index = std::strtol(path.c_str(), &end, 10);
    // An empty path needs its own test, since strtol leaves end at the terminator there too. "2x"
    // fails on the leftover x. The bound of 1000 only keeps the cast to int in range; open_index
    // applies the real limit.
    if (path.empty() || *end != '\0' || index < 0 || index > 1000) {
        error = "a Jitter bridge is opened by its index";
        return false;
    }
    int i = static_cast<int>(index);
    return open_index(i);
}

bool qel_mediaclassjitter::open_index(int& i)
{
    index_ = i;
    if (i > highest_index || i < 0) {
        qel_report_error("jitter bridge: jitter bridge index is too high");
        return false;
    }
    qel_shm_area control;
    if (!open_shared_area(control, control_name, control_bytes, qel_shm_missing::refuse, true)) {
        if (control.problem == "missing") {
            qel_report_error("jitter bridge: jitter must be started before qelvaroth");
        } else {
            wxLogMessage("jitter bridge: %s", wxString::FromUTF8(control.problem));
            report_connection_lost();
        }
        return false;
    }
    // The size is tested first, so a control area that is too small never has a post taken from
    // it.
    if (control.size < static_cast<size_t>(control_bytes) || !control.try_take()) {
        report_connection_lost();
        return false;
    }
    // For bridge 2 the record starts at 4 + 268 * 2 = 540, so the eight bytes read from 800 hold
    // the width and, at 804, the height.
    const size_t record = static_cast<size_t>(record_start + record_bytes * i);
    uint8_t size_fields[8] = {};
    if (!control.read(record + record_width, size_fields, sizeof size_fields)) {
        control.post();
        report_connection_lost();
        return false;
    }
    const int32_t width = qel_shm_int(size_fields, 0);
    const int32_t height = qel_shm_int(size_fields, 4);
    // Zero means no video has been sent yet, which the user can cure, so it gets its own message
    // apart from impossible sizes.
    if (width == 0 || height == 0) {
        qel_report_error("jitter bridge: jitter must send video data before connect");
        return false;
    }
    if (width < 0 || height < 0 || width > largest_edge || height > largest_edge) {
        qel_report_error("jitter bridge: jitter sent a frame size of " + std::to_string(width) + " x " +
                         std::to_string(height) + ", which cannot be right");
        return false;
    }

    // Widened before multiplying; 640 x 480 gives 1228800 bytes.
    const size_t frame_bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    auto area = std::make_unique<qel_shm_area>();
    if (!open_shared_area(*area, control_name + std::to_string(i), frame_bytes, qel_shm_missing::create, true)) {
        wxLogMessage("jitter bridge: %s", wxString::FromUTF8(area->problem));
        return false;
    }
    if (area->size != frame_bytes) {
        qel_report_error("jitter bridge: the frames of bridge " + std::to_string(i) + " hold " +
                         std::to_string(area->size) + " bytes, not the " + std::to_string(frame_bytes) +
                         " its size needs");
        return false;
    }
    // Kept only once every check has passed: a refused area is released with the local pointer.
    area_ = std::move(area);

    qel_gl_scope gl;
    setDimensions(static_cast<unsigned>(width), static_cast<unsigned>(height), 1, 40.0f, false, false);
    stream_.init(width, height, true, false);
    // Names count from 1, so index 0 becomes "Jitter 1"; the media manager files the bridge under
    // a path made from this name.
    set_media_file("Jitter " + std::to_string(i + 1));
    return true;
}

void qel_mediaclassjitter::getTexture(int& frame, qel_media_client*, int)
{
    // Each post of the writer lets one copy through; this side never posts.
    if (area_ && area_->try_take()) {
        frame_.resize(area_->size);
        if (area_->read(0, frame_.data(), frame_.size())) {
            stream_.write(frame_.data(), static_cast<int>(frame_.size()), frame);
        } else {
            // The writer shrank its frames' file: the last frame stays.
            report_connection_lost();
            // Without an area later calls skip the copy, so the loss is reported once and the
            // stream keeps its last picture.
            area_.reset();
        }
    }
    const unsigned texture = stream_.upload();
    // frame comes in as a frame number and leaves as a texture name.
    frame = static_cast<int>(texture ? texture : qel_null_texture());
}
