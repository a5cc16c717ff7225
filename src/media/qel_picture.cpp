#include "media/qel_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <FreeImage.h>  // defines _WINDOWS_: after every wx header

void qel_picture::deleter::operator()(FIBITMAP* b) const
{
    if (b)
        FreeImage_Unload(b);
}

qel_picture::qel_picture() = default;
qel_picture::~qel_picture() = default;
qel_picture::qel_picture(qel_picture&&) noexcept = default;
qel_picture& qel_picture::operator=(qel_picture&&) noexcept = default;

qel_picture::status qel_picture::load(const std::string& file)
{
    bitmap_.reset();
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(file.c_str(), 0);
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(file.c_str());
    if (format == FIF_UNKNOWN)
        return status::unknown_format;
    std::unique_ptr<FIBITMAP, deleter> loaded;
    if (FreeImage_FIFSupportsReading(format))
        loaded.reset(FreeImage_Load(format, file.c_str(), 0));
    if (!loaded || !FreeImage_HasPixels(loaded.get()))
        return status::cannot_open;
    bitmap_.reset(FreeImage_ConvertTo32Bits(loaded.get()));
    if (!bitmap_ || !FreeImage_HasPixels(bitmap_.get()) || width() < 1 || height() < 1) {
        bitmap_.reset();
        return status::cannot_open;
    }
    return status::ok;
}

bool qel_picture::rescale(int w, int h)
{
    if (!bitmap_ || w < 1 || h < 1)
        return false;
    if (w == width() && h == height())
        return true;
    FIBITMAP* scaled = FreeImage_Rescale(bitmap_.get(), w, h, FILTER_BILINEAR);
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

void qel_picture::copy_pixels(uint8_t* out) const
{
    copy_pixels(out, width(), height());
}

void qel_picture::copy_pixels(uint8_t* out, int w, int h) const
{
    if (!bitmap_)
        return;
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
    if (width >= height) {
        height = std::max(1, static_cast<int>(std::lround(height * scale)));
        width = max_edge;
    } else {
        width = std::max(1, static_cast<int>(std::lround(width * scale)));
        height = max_edge;
    }
}
