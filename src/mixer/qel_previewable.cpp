#include "mixer/qel_previewable.h"

#include "core/qel_globals.h"
#include "mixer/qel_mixer_hooks.h"
#include "widgets/qel_address_resolver.h"
#include "widgets/qel_osc_dispatch.h"
#include "widgets/qel_widget.h"

#include <FreeImage.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <osc/OscOutboundPacketStream.h>

namespace {
// Main thread only, like every previewable.
size_t alive = 0;

// A reply aims at one datagram: the quality steps down until the JPEG fits.
constexpr unsigned long jpeg_goal_bytes = 4096;

struct bitmap_deleter {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
using bitmap = std::unique_ptr<FIBITMAP, bitmap_deleter>;

std::string encode_jpeg(FIBITMAP* picture, int flags)
{
    FIMEMORY* memory = FreeImage_OpenMemory();
    std::string out;
    if (FreeImage_SaveToMemory(FIF_JPEG, picture, memory, flags)) {
        BYTE* data = nullptr;
        DWORD size = 0;
        if (FreeImage_AcquireMemory(memory, &data, &size))
            out.assign(reinterpret_cast<const char*>(data), size);
    }
    FreeImage_CloseMemory(memory);
    return out;
}

// OSC pads strings with 1 to 4 NULs and blobs with 0 to 3 to whole words.
size_t padded_string(const std::string& s)
{
    return (s.size() / 4 + 1) * 4;
}

// The address the request used (an alias such as "active" included); the
// owner's own address when it was not asked over OSC.
std::string request_address(qel_previewable* owner)
{
    if (!qel_osc_dispatch_address().empty())
        return qel_osc_dispatch_address();
    auto* widget = dynamic_cast<qel_widget*>(owner);
    if (!widget)
        return std::string();
    std::string address;
    if (qel_address_resolver* resolver = qel_address_resolver::acquire_existing()) {
        address = resolver->address_of(qel_ptr<qel_widget>(widget));
        qel_address_resolver::release();
    }
    return address.empty() ? widget->get_address() : address;
}
}

qel_previewable::qel_previewable()
{
    ++alive;
}

qel_previewable::~qel_previewable()
{
    release_preview_texture();
    if (--alive == 0)
        delete_shared_framebuffer();
}

size_t qel_previewable::count()
{
    return alive;
}

void qel_previewable::send_preview(const std::vector<qel_osc_argument>&, const std::string& text, double u, double v,
                                   int quality)
{
    const qel_mixer_hooks& hooks = qel_mixer_room_hooks();
    if (hooks.send_preview)
        hooks.send_preview(this, text, u, v, quality);
    // Reading the picture back and encoding it costs the frame: nothing is
    // made when no reply could go out.
    if (!hooks.have_osc_controller || !hooks.have_osc_controller() || !hooks.send_osc_reply)
        return;
    if (hooks.osc_replies_on && !hooks.osc_replies_on())
        return;
    // One picture per frame: later requests in the same frame (a sender may
    // ask a thousand times a second) share it.
    if (reply_frame_ != qel_frame_count || reply_u_ != u || reply_v_ != v) {
        reply_frame_ = qel_frame_count;
        reply_u_ = u;
        reply_v_ = v;
        reply_jpeg_.clear();
        update_preview();
        std::vector<uint8_t> bgr;
        if (preview_width_ > 0 && preview_height_ > 0 && read_preview(bgr)) {
            int render_w = 0, render_h = 0;
            qel_mixer_render_size(render_w, render_h);
            reply_jpeg_ = preview_jpeg(bgr, preview_width_, preview_height_, u, v, render_w, render_h);
        }
    }
    if (reply_jpeg_.empty())
        return;
    const std::string packet = preview_reply(text, request_address(this), reply_jpeg_);
    if (!packet.empty())
        hooks.send_osc_reply(packet);
}

std::string qel_previewable::preview_jpeg(const std::vector<uint8_t>& bgr, int width, int height, double u, double v,
                                          int render_width, int render_height)
{
    if (width <= 0 || height <= 0 || bgr.size() < static_cast<size_t>(width) * height * 3)
        return std::string();
    bitmap picture(FreeImage_Allocate(width, height, 24));
    if (!picture)
        return std::string();
    // Both keep rows bottom up, and FreeImage's 24-bit pixels are BGR here.
    for (int y = 0; y < height; ++y)
        std::memcpy(FreeImage_GetScanLine(picture.get(), y), &bgr[static_cast<size_t>(y) * width * 3],
                    static_cast<size_t>(width) * 3);

    // The picture sits at the bottom left; FreeImage counts rows from the
    // top for a crop.
    const int used_w = std::clamp(static_cast<int>(u * width), 1, width);
    const int used_h = std::clamp(static_cast<int>(v * height), 1, height);
    bitmap crop(FreeImage_Copy(picture.get(), 0, height - used_h, used_w, height));
    if (!crop)
        return std::string();

    // The used part of a power-of-two texture is not the picture's shape:
    // the thumbnail takes the render aspect back, its longest side the
    // preview's.
    const int longest = std::max(width, height);
    const double aspect = render_height > 0 ? static_cast<double>(render_width) / render_height : 1.0;
    int out_w = longest, out_h = longest;
    if (aspect >= 1.0)
        out_h = std::max(1, static_cast<int>(std::lround(longest / aspect)));
    else
        out_w = std::max(1, static_cast<int>(std::lround(longest * aspect)));
    if (out_w != used_w || out_h != used_h) {
        bitmap scaled(FreeImage_Rescale(crop.get(), out_w, out_h, FILTER_BILINEAR));
        if (!scaled)
            return std::string();
        crop = std::move(scaled);
    }

    std::string jpeg;
    for (int flags : {JPEG_QUALITYGOOD, JPEG_QUALITYNORMAL, JPEG_QUALITYAVERAGE, JPEG_QUALITYBAD}) {
        jpeg = encode_jpeg(crop.get(), flags);
        if (jpeg.size() <= jpeg_goal_bytes)
            break;
    }
    return jpeg;
}

std::string qel_previewable::preview_reply(const std::string& text, const std::string& address,
                                           const std::string& jpeg)
{
    static const std::string reply_address = "/qel/reply";
    // Bundle head and element size, the message's address and type tags,
    // each argument: sized from the parts, so a long message id from the
    // network cannot overflow it.
    const size_t capacity = 16 + 4 + padded_string(reply_address) + padded_string(",sstb") +
                            padded_string(text) + padded_string(address) + 8 + 4 + jpeg.size() + 4 + 64;
    std::vector<char> buffer(capacity);
    try {
        osc::OutboundPacketStream p(buffer.data(), buffer.size());
        p << osc::BeginBundleImmediate << osc::BeginMessage(reply_address.c_str());
        if (!text.empty())
            p << text.c_str();
        p << address.c_str() << osc::TimeTag(1)
          << osc::Blob(jpeg.data(), static_cast<osc::osc_bundle_element_size_t>(jpeg.size())) << osc::EndMessage
          << osc::EndBundle;
        return std::string(p.Data(), p.Size());
    } catch (const osc::Exception&) {
        return std::string();
    }
}
