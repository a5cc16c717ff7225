// The mask's data: its "Bitmask" XML, its picture files and its snapshots.
// The texture and the mask element's construction are in qel_bitmask_gl.cpp.
#include "keystone/qel_bitmask.h"

#include "control/qel_osc_packet_check.h"
#include "core/qel_base64.h"
#include "core/qel_error.h"
#include "core/qel_xml.h"
#include "media/qel_picture.h"
#include "mixer/qel_mixer_hooks.h"
#include "widgets/qel_widget_types.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <lzf.h>
#include <tinyxml.h>
#include <wx/intl.h>
#include <zlib.h>

#include <FreeImage.h>  // defines _WINDOWS_: after every wx header

namespace {

const char* const load_failure = "cannot load keystone2 bitmask";

// An attribute that must be a plain decimal integer; absent or anything
// else reads as 0, which no mask side accepts.
int read_side(const TiXmlElement* e, const char* name)
{
    const char* text = e->Attribute(name);
    if (!text)
        return 0;
    const char* end = text + std::strlen(text);
    int value = 0;
    const auto [at, error] = std::from_chars(text, end, value);
    if (error != std::errc() || at != end)
        return 0;
    return value;
}

bool side_ok(int side)
{
    return side >= 1 && side <= qel_bitmask::max_side;
}

void put_u32(std::string& out, uint32_t v)
{
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

void put_chunk(std::string& out, const char type[4], const std::string& data)
{
    put_u32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.append(type, 4);
    out += data;
    const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
    put_u32(out, static_cast<uint32_t>(crc32(0L, bytes, static_cast<uInt>(out.size() - start))));
}

// The mask as an 8-bit RGBA PNG, written field by field. FreeImage writes a
// 32-bit picture whose alpha is opaque everywhere (every mask) without its
// alpha channel, so an exported mask would come back as another kind of
// picture than it left.
std::string rgba_png(int width, int height, const std::vector<uint8_t>& bgra)
{
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    std::string raw;
    raw.reserve((row_bytes + 1) * static_cast<size_t>(height));
    // PNG rows run top down, the mask's bottom up; each row starts with
    // filter type 0 (none).
    for (int y = height - 1; y >= 0; --y) {
        raw += '\0';
        const uint8_t* p = bgra.data() + static_cast<size_t>(y) * row_bytes;
        for (int x = 0; x < width; ++x, p += 4) {
            raw += static_cast<char>(p[2]);
            raw += static_cast<char>(p[1]);
            raw += static_cast<char>(p[0]);
            raw += static_cast<char>(p[3]);
        }
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    packed.resize(packed_size);

    std::string header;
    put_u32(header, static_cast<uint32_t>(width));
    put_u32(header, static_cast<uint32_t>(height));
    header += static_cast<char>(8);  // bits per channel
    header += static_cast<char>(6);  // colour type: RGBA
    header += std::string(3, '\0');  // deflate, adaptive filtering, no interlace
    std::string png("\x89PNG\r\n\x1a\n", 8);
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", std::string());
    return png;
}

}  // namespace

bool qel_bitmask_encode(const std::vector<uint8_t>& pixels, std::string& out)
{
    out.clear();
    if (pixels.empty())
        return true;
    // liblzf never writes more than this, even for pixels that do not
    // compress at all (a noisy imported mask).
    const size_t limit = pixels.size() + pixels.size() / 16 + 64;
    std::vector<unsigned char> packed(limit);
    const unsigned n = lzf_compress(pixels.data(), static_cast<unsigned>(pixels.size()), packed.data(),
                                    static_cast<unsigned>(limit));
    if (n == 0)
        return false;
    out = base64Encode(packed.data(), n);
    return true;
}

bool qel_bitmask_decode(const std::string& data, int width, int height, std::vector<uint8_t>& out)
{
    if (!side_ok(width) || !side_ok(height))
        return false;
    const uint64_t size = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u;
    const std::optional<std::string> packed = base64Decode(data);
    if (!packed || packed->empty())
        return false;
    // Walked first: only a stream that stays inside itself and unpacks to
    // exactly the mask's size is given a buffer and handed to liblzf.
    const auto* bytes = reinterpret_cast<const unsigned char*>(packed->data());
    if (qel_lzf_unpacked_size(bytes, packed->size(), static_cast<size_t>(size)) != size)
        return false;
    std::vector<uint8_t> pixels(static_cast<size_t>(size));
    const unsigned n = lzf_decompress(bytes, static_cast<unsigned>(packed->size()), pixels.data(),
                                      static_cast<unsigned>(pixels.size()));
    if (n != size)
        return false;
    out = std::move(pixels);
    return true;
}

qel_bitmask::qel_bitmask()
    : qel_filesaveable("keystone2bitmap", "*.png", wxGetTranslation("Please Select a PNG File").utf8_string())
{
}

int qel_bitmask::get_type()
{
    return qel_type_bitmask;
}

void qel_bitmask::save_xml(TiXmlElement* parent)
{
    write_xml(parent);
}

bool qel_bitmask::write_xml(TiXmlElement* parent)
{
    std::string data;
    if (!parent || !qel_bitmask_encode(pixels_, data)) {
        qel_report_error("cannot save keystone2 bitmask");
        return false;
    }
    auto* e = new TiXmlElement("Bitmask");
    e->SetAttribute("width", width_);
    e->SetAttribute("height", height_);
    e->SetAttribute("data", data);
    if (element_)
        element_->save_xml(e);
    parent->LinkEndChild(e);
    return true;
}

qel_bitmask::read_result qel_bitmask::read_xml(const TiXmlElement* parent, int generation, qel_bitmask_content& out)
{
    const TiXmlElement* e = parent ? parent->FirstChildElement("Bitmask") : nullptr;
    if (!e)
        return read_result::absent;
    try {
        qel_bitmask_content content;
        content.width = read_side(e, "width");
        content.height = read_side(e, "height");
        const char* data = e->Attribute("data");
        if (!data || !qel_bitmask_decode(data, content.width, content.height, content.pixels)) {
            qel_report_error(load_failure);
            return read_result::damaged;
        }
        content.element.reset(qel_new_mask_element(content.width, content.height));
        if (const TiXmlElement* surface = e->FirstChildElement("Keystone2Element")) {
            content.element->load_xml(surface, generation);
            // Whatever the file says, this element is the mask's surface.
            content.element->set_kind(qel_kind_mask);
            content.element->set_deletable(false);
            content.element->opacity = 1.0f;
        }
        out = std::move(content);
        return read_result::read;
    } catch (const std::exception& x) {
        qel_report_error(x.what());
    } catch (...) {
        qel_report_error(load_failure);
    }
    return read_result::damaged;
}

void qel_bitmask::load_xml(const TiXmlElement* parent, int generation)
{
    qel_bitmask_content content;
    if (read_xml(parent, generation, content) == read_result::read)
        take(std::move(content));
}

void qel_bitmask::take(qel_bitmask_content&& content)
{
    forget_states();
    width_ = content.width;
    height_ = content.height;
    pixels_ = std::move(content.pixels);
    replace_element(content.element.release());
    rebuild_texture();
}

qel_bitmask_snapshot qel_bitmask::get_state()
{
    qel_bitmask_snapshot s;
    s.width = width_;
    s.height = height_;
    s.pixels = std::make_shared<std::vector<uint8_t>>(pixels_);
    return s;
}

void qel_bitmask::fit_to_render_size()
{
    int w = 0, h = 0;
    qel_mixer_render_size(w, h);
    // A render size beyond the largest mask gets the largest mask, which the
    // composite stretches over the output like any other.
    set_size(std::clamp(w, 1, max_side), std::clamp(h, 1, max_side));
    remember(this);
}

bool qel_bitmask::import_picture(const std::string& file)
{
    qel_picture picture;
    const qel_picture::status result = picture.load(file, qel_picture::detect::name_only);
    if (result == qel_picture::status::unknown_format) {
        qel_report_error("unknown image format ");
        return false;
    }
    if (result != qel_picture::status::ok || !side_ok(picture.width()) || !side_ok(picture.height())) {
        qel_report_error("cannot open image format ");
        return false;
    }
    set_size(picture.width(), picture.height());
    picture.copy_pixels(pixels_.data());
    upload();
    return true;
}

bool qel_bitmask::export_picture(const std::string& file)
{
    const auto format = static_cast<FREE_IMAGE_FORMAT>(qel_picture::format_of(file, qel_picture::detect::name_only));
    if (format == FIF_UNKNOWN) {
        qel_report_error("unknown image format ");
        return false;
    }
    if (pixels_.empty()) {
        qel_report_error("cannot write image " + file + ": the mask is empty");
        return false;
    }
    std::string picture;
    if (format == FIF_PNG) {
        picture = rgba_png(width_, height_, pixels_);
    } else if (FIBITMAP* bitmap = FreeImage_Allocate(width_, height_, 32)) {
        const size_t row_bytes = static_cast<size_t>(width_) * 4;
        // FreeImage's scan line 0 is the bottom row, as in the mask.
        for (int y = 0; y < height_; ++y)
            std::memcpy(FreeImage_GetScanLine(bitmap, y), pixels_.data() + static_cast<size_t>(y) * row_bytes,
                        row_bytes);
        picture = qel_encode_picture(bitmap, format);
        FreeImage_Unload(bitmap);
    }
    if (picture.empty()) {
        qel_report_error("cannot write image " + file + ": the picture could not be made in that format");
        return false;
    }
    // The previous export stays whole until the new one is on disk.
    std::string problem;
    if (!qel_save_bytes(file, picture.data(), picture.size(), &problem)) {
        qel_report_error(problem);
        return false;
    }
    return true;
}
