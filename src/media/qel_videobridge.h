// A video bridge (kind 10): live video from another process, named by a
// bridge description file ("qelbridge"). The area starts with a 120-byte
// header both processes agree on, followed by one frame of B, G, R(, A)
// bytes; the semaphore of the area's name is a lock around the frame.
//
// Header, 32-bit integers in the machine's byte order:
//   32  name (the area's name, NUL-terminated)
//   64  magic "ThisIsAQELVideoIPC" with its NUL
//  100  channels (3 or 4), 104 width, 108 height,
//  112  total bytes (channels x width x height + 120), 116 header bytes (120)
// The process that creates the area writes the header; one that finds the
// area takes channels and sizes from it. A header is accepted only when it
// is whole and true: the magic, 120 header bytes, 3 or 4 channels, positive
// sizes and a total equal to the area's size.
//
// Threads: open on the opening thread (GL made current for the stream
// texture); getTexture on the main thread, never waiting for the peer: a
// frame the peer is writing is skipped and the last one stays. Owned by the
// media manager.
#pragma once
#include "media/qel_cached_media.h"
#include "media/qel_streamtexture.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct qel_shm_area;

class qel_videobridge : public qel_cached_media {
public:
    static constexpr int header_bytes = 120;
    static constexpr const char* magic = "ThisIsAQELVideoIPC";

    qel_videobridge();
    ~qel_videobridge() override;

    int getKind() override;
    bool open(const std::string& path) override;
    void loadFrame(int, int) override {}
    void getTexture(int& frame, qel_media_client* client, int flag) override;

    // The header this side goes by (its own, or the peer's once accepted).
    const std::array<uint8_t, header_bytes>& header() const { return header_; }
    int channels() const;
    const qel_shm_area* area() const { return area_.get(); }
    qel_streamtexture& stream() { return stream_; }

private:
    qel_streamtexture stream_;
    std::unique_ptr<qel_shm_area> area_;
    std::array<uint8_t, header_bytes> header_{};
    std::vector<uint8_t> frame_;  // one frame read from the area
};

// What a bridge description file names: the area (its type and index joined)
// and the frame's channels and size.
struct qel_bridge_description {
    std::string name;
    int channels = 0;
    int width = 0;
    int height = 0;
};

// Reads a bridge description file. False, with the reason in `error`, for a
// file that is missing, damaged or names an area this side cannot make: the
// name holds only letters, digits, '_' and '-' (at most 31 bytes), 3 or 4
// channels, 1 to 16384 pixels a side.
bool qel_read_bridge_description(const std::string& path, qel_bridge_description& out, std::string& error);
// The header this side writes for a description (the area's total bytes at
// offset 112).
std::array<uint8_t, qel_videobridge::header_bytes> qel_bridge_header(const qel_bridge_description& description);
// Why a header found in an area of `area_bytes` cannot be used; empty when it
// can.
std::string qel_bridge_header_fault(const uint8_t* header, size_t area_bytes);
