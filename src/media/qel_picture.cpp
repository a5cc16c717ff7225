/*
 * Turns a picture file into 32-bit pixels held in one owned bitmap, and encodes bitmaps to memory.
 * Loading and probing share one decode step, which asks for the file's format, reads it and
 * refuses a result without pixels; loading then converts to 32 bits, while probing reads the size
 * and discards the bitmap. Size queries, copies and rescaling work on the held bitmap and give 0,
 * null, false or no action when there is none. The one state shared between objects is the lock
 * around format lookups.
 */
#include "media/qel_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include <FreeImage.h>  // defines _WINDOWS_: after every wx header

void qel_picture::deleter::operator()(FIBITMAP* b) const
{
    if (b)
        FreeImage_Unload(b);
}

qel_picture::qel_picture() = default;
qel_picture::~qel_picture() = default;
// The bitmap moves with the object; the source is left without a picture, so its width and height
// are 0 and its pixels null.
qel_picture::qel_picture(qel_picture&&) noexcept = default;
qel_picture& qel_picture::operator=(qel_picture&&) noexcept = default;

int qel_picture::format_of(const std::string& file, detect how)
{
    // One lock for the whole process, held across both lookups, so threads decoding different
    // files still take turns here.
    static std::mutex lookup_mutex;
    std::lock_guard<std::mutex> lock(lookup_mutex);
    FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
    if (how == detect::contents_then_name)
        format = FreeImage_GetFileType(file.c_str(), 0);
    // Reached in both modes: with name_only format is still unknown, otherwise the contents gave
    // no answer.
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(file.c_str());
    return static_cast<int>(format);
}

namespace {

// The decoded file as it comes, or null with the reason in result.
FIBITMAP* decode(const std::string& file, qel_picture::detect how, qel_picture::status& result)
{
    const auto format = static_cast<FREE_IMAGE_FORMAT>(qel_picture::format_of(file, how));
    if (format == FIF_UNKNOWN) {
        result = qel_picture::status::unknown_format;
        return nullptr;
    }
    FIBITMAP* loaded = nullptr;
    // A known format the library can only write leaves loaded null and so ends as cannot_open, not
    // unknown_format.
    if (FreeImage_FIFSupportsReading(format))
        loaded = FreeImage_Load(format, file.c_str(), 0);
    // A bitmap can carry a header without pixel data; it counts as a failure and is unloaded here,
    // since the caller gets null.
    if (loaded && !FreeImage_HasPixels(loaded)) {
        FreeImage_Unload(loaded);
        loaded = nullptr;
    }
    result = loaded ? qel_picture::status::ok : qel_picture::status::cannot_open;
    return loaded;
}

}  // namespace

qel_picture::status qel_picture::load(const std::string& file, detect how)
{
    // The old picture goes before decoding starts, so after any failure the object is empty rather
    // than holding the previous file.
    bitmap_.reset();
    status result = status::ok;
    std::unique_ptr<FIBITMAP, deleter> loaded(decode(file, how, result));
    if (!loaded)
        return result;
    // The conversion makes a new bitmap; the decoded one stays owned by loaded and is freed on
    // return, whether or not the conversion worked.
    bitmap_.reset(FreeImage_ConvertTo32Bits(loaded.get()));
    if (!bitmap_ || !FreeImage_HasPixels(bitmap_.get()) || width() < 1 || height() < 1) {
        bitmap_.reset();
        return status::cannot_open;
    }
    return status::ok;
}

qel_picture::status qel_picture::probe(const std::string& file, detect how, info& out)
{
    status result = status::ok;
    // This is a full decode, so a probe costs the reading of the whole picture; out is untouched
    // when it fails.
    std::unique_ptr<FIBITMAP, deleter> loaded(decode(file, how, result));
    if (!loaded)
        return result;
    out.width = static_cast<int>(FreeImage_GetWidth(loaded.get()));
    out.height = static_cast<int>(FreeImage_GetHeight(loaded.get()));
    out.transparent = FreeImage_IsTransparent(loaded.get());
    return status::ok;
}

bool qel_picture::rescale(int w, int h)
{
    if (!bitmap_ || w < 1 || h < 1)
        return false;
    // The size already fits: the bitmap is kept, and pointers from pixels() stay valid. A real
    // rescale replaces the bitmap and invalidates them.
    if (w == width() && h == height())
        return true;
    FIBITMAP* scaled = FreeImage_Rescale(bitmap_.get(), w, h, FILTER_BILINEAR);
    // The current picture survives a failed rescale unchanged.
    if (!scaled)
        return false;
    bitmap_.reset(scaled);
    return true;
}

int qel_picture::width() const
{
    return bitmap_ ? static_cast<int>(FreeImage_GetWidth(bitmap_.get())) : 0;
}

int qel_picture::height() const
{
    return bitmap_ ? static_cast<int>(FreeImage_GetHeight(bitmap_.get())) : 0;
}

const uint8_t* qel_picture::pixels() const
{
    // 32 bits per pixel: FreeImage's rows are 4-byte aligned, so gapless.
    return bitmap_ ? FreeImage_GetBits(bitmap_.get()) : nullptr;
}

void qel_picture::copy_pixels(uint8_t* out) const
{
    copy_pixels(out, width(), height());
}

void qel_picture::copy_pixels(uint8_t* out, int w, int h) const
{
    if (!bitmap_)
        return;
    // Rows in out are packed at the clamped width, not the requested one: asking for 100 x 50 of a
    // 64 x 64 picture writes 50 rows of 256 bytes each.
    w = std::min(w, width());
    h = std::min(h, height());
    const size_t row_bytes = static_cast<size_t>(w) * 4;
    // FreeImage's scan line 0 is the bottom row.
    for (int y = 0; y < h; ++y)
        std::memcpy(out + static_cast<size_t>(y) * row_bytes, FreeImage_GetScanLine(bitmap_.get(), y), row_bytes);
}

void qel_fit_longer_edge(int& width, int& height, int max_edge)
{
    if (max_edge <= 0 || (width <= max_edge && height <= max_edge))
        return;
    const double scale = static_cast<double>(max_edge) / std::max(width, height);
    // The longer edge is set to max_edge exactly and only the other is rounded: 4000 x 3000 with
    // 1024 gives scale 0.256 and 1024 x 768. For 5000 x 1 with 1000 the height rounds to 0 and is
    // raised to 1.
    if (width >= height) {
        height = std::max(1, static_cast<int>(std::lround(height * scale)));
        width = max_edge;
    } else {
        width = std::max(1, static_cast<int>(std::lround(width * scale)));
        height = max_edge;
    }
}

std::string qel_encode_picture(FIBITMAP* picture, int format, int flags)
{
    std::string out;
    if (!picture)
        return out;
    FIMEMORY* memory = FreeImage_OpenMemory();
    if (!memory)
        return out;
    if (FreeImage_SaveToMemory(static_cast<FREE_IMAGE_FORMAT>(format), picture, memory, flags)) {
        BYTE* data = nullptr;
        DWORD size = 0;
        // The acquired data belongs to the memory stream, so it is copied into the string before
        // the stream is closed.
        if (FreeImage_AcquireMemory(memory, &data, &size) && data)
            out.assign(reinterpret_cast<const char*>(data), size);
    }
    FreeImage_CloseMemory(memory);
    return out;
}
