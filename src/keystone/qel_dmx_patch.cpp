/*
 * Turns a patch element into a table of per-pixel copy jobs and runs that table to fill a DMX
 * channel block. read_file stores a copy of the element and hands over to parse, which checks the
 * section against the grab size and formats and builds a new table from the pixel entries that
 * pass. build_block then walks the table, checks each entry against the real buffer lengths and
 * calls its conversion. A change of grab size parses the held element again, so the element
 * outlives the table made from it.
 */
#include "keystone/qel_dmx_patch.h"

#include "core/qel_error.h"
#include "core/qel_xml.h"
#include "keystone/qel_dmx_attributes.h"
#include "widgets/qel_widget_hooks.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <tinyxml.h>

namespace {
const char* const message_prefix = "patch_readfile:";

void show_status(const std::string& text)
{
    // Without a hook installed the text is dropped.
    if (const auto& show = qel_toolkit_hooks().show_status)
        show(text);
}

std::string number_text(int64_t v)
{
    char buffer[32];
    // Clamped because the text is printed as an int: 5000000000 shows as 2147483647.
    const int shown = static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
    std::snprintf(buffer, sizeof buffer, "%d", shown);
    return buffer;
}

// Y x size_x + x without overflow: a saturated index only orders entries.
int64_t pixel_index(int64_t x, int64_t y, int64_t size_x)
{
    // A product of two 64-bit values has a magnitude of at most 2^126, so the sum cannot overflow
    // 128 bits. With size_x 10, x 3 and y 2 the index is 23.
    const __int128 index = static_cast<__int128>(y) * size_x + x;
    if (index > INT64_MAX)
        return INT64_MAX;
    if (index < INT64_MIN)
        return INT64_MIN;
    return static_cast<int64_t>(index);
}

// Whether [offset, offset + size) lies inside [0, limit).
bool range_inside(int64_t offset, int64_t size, int64_t limit)
{
    // Comparing size with limit - offset avoids the sum offset + size, which could overflow. With
    // limit 16 and size 4, offset 12 passes (4 <= 4) and 13 fails (4 <= 3).
    return offset >= 0 && size >= 0 && offset <= limit && size <= limit - offset;
}
}

int RGBA2RGBW(const unsigned char* in, unsigned char* out, int in_size, int* out_size)
{
    if (out_size)
        *out_size = 4;
    if (!in || !out || in_size != 4)
        return 0;
    // The smallest colour moves to white, so no subtraction goes below 0: 200, 150, 50 gives 150,
    // 100, 0, 50.
    const unsigned char w = std::min({in[0], in[1], in[2]});
    out[0] = static_cast<unsigned char>(in[0] - w);
    out[1] = static_cast<unsigned char>(in[1] - w);
    out[2] = static_cast<unsigned char>(in[2] - w);
    out[3] = w;
    return 4;
}

qel_dmx_pixelfunction qel_dmx_find_pixelfunction(const std::string& name)
{
    if (name == "RGBA2RGBW")
        return &RGBA2RGBW;
    return nullptr;
}

// Defaulted here because the header only forward-declares TiXmlElement, and the unique_ptr needs
// the complete type to delete it.
qel_dmx_patch::qel_dmx_patch() = default;
qel_dmx_patch::~qel_dmx_patch() = default;

void qel_dmx_patch::read_file(const std::string& path, int grab_w, int grab_h)
{
    if (path.empty())
        return;
    TiXmlDocument doc;
    if (qel_load_document(doc, path) != qel_load_status::loaded) {
        qel_report_error("patch_readfile: cannot read file");
        return;
    }
    // The document dies with this call, so set_element clones. A missing root element empties the
    // held one, and parse reports that.
    set_element(doc.FirstChildElement("Qelvaroth_DMXPatch"));
    parse(grab_w, grab_h);
}

void qel_dmx_patch::set_element(const TiXmlElement* e)
{
    element_.reset(e ? static_cast<TiXmlElement*>(e->Clone()) : nullptr);
}

// Leaves the element and the checked size alone: grab_size_changed with the same size does not
// bring the table back, a different size parses again.
void qel_dmx_patch::clear()
{
    table_.clear();
    outsize_ = 0;
}

bool qel_dmx_patch::parse(int grab_w, int grab_h)
{
    // Recorded before any check can fail, so grab_size_changed does not parse and report again for
    // a size already tried.
    checked_w_ = grab_w;
    checked_h_ = grab_h;
    auto fail = [](const std::string& what) {
        qel_report_error(message_prefix + what);
        return false;
    };
    if (!element_)
        return fail("no patch_as_xml_element pointer");
    const TiXmlElement* section = element_->FirstChildElement("Section");
    if (!section)
        return fail("no section found");
    const int64_t size_x = qel_int64_attribute(section, "SizeX");
    const int64_t size_y = qel_int64_attribute(section, "SizeY");
    if (size_y != grab_h)
        return fail("pixel height must be " + number_text(grab_h) + " / current size is " + number_text(size_y));
    if (size_x != grab_w)
        return fail("pixel width must be " + number_text(grab_w) + " / current size is " + number_text(size_x));
    const std::string in_format = qel_text_attribute(section, "InFormat");
    const std::string out_format = qel_text_attribute(section, "OutFormat");
    if (in_format != "RGBA")
        return fail("input format must be RGBA");
    if (out_format != "RGBW")
        return fail("output format must be RGBW");
    const qel_dmx_pixelfunction function = qel_dmx_find_pixelfunction(in_format + "2" + out_format);
    const int io_size = function ? 4 : 0;
    const TiXmlElement* first = section->FirstChildElement("Pixel");
    if (!first)
        return fail("no pixel entries found");

    // The grab buffer a frame hands over: grab_w x grab_h pixels of 4 bytes.
    const int64_t input_limit = static_cast<int64_t>(std::max(grab_w, 0)) * std::max(grab_h, 0) * 4;
    // Filled apart from table_, so entries of the previous patch never mix with the new ones.
    std::map<int64_t, qel_dmx_patchpixel> table;
    int64_t outsize = 0;
    int accepted = 0;
    for (const TiXmlElement* e = first; e; e = e->NextSiblingElement()) {
        static const char* const required[][2] = {{"X", "missing x value"},
                                                 {"Y", "missing y value"},
                                                 {"InputOffset", "missing InputOffset value"},
                                                 {"OutputOffset", "missing OutputOffset value"}};
        int64_t values[4] = {};
        const char* problem = nullptr;
        // Stops at the first missing attribute, so an entry is reported with one problem only.
        for (int i = 0; i < 4 && !problem; ++i) {
            bool present = false;
            values[i] = qel_int64_attribute(e, required[i][0], &present);
            if (!present)
                problem = required[i][1];
        }
        const int64_t input = values[2];
        const int64_t output = values[3];
        // A 10 x 2 grab has 80 bytes, so 76 is the last offset that passes.
        if (!problem && !range_inside(input, 4, input_limit))
            problem = "InputOffset out of range";
        if (!problem && !range_inside(output, 4, max_block))
            problem = "OutputOffset out of range";
        if (problem) {
            show_status("pixel " + number_text(accepted + 1) + problem);
            continue;
        }
        qel_dmx_patchpixel pixel;
        pixel.InputOffset = static_cast<int>(input);
        pixel.OutputOffset = static_cast<int>(output);
        pixel.input_size = io_size;
        pixel.output_size = io_size;
        pixel.pixelfunction = function;
        table[pixel_index(values[0], values[1], size_x)] = pixel;
        // The end of the furthest write: OutputOffset 508 gives a block of 512 bytes.
        outsize = std::max(outsize, output + 4);
        ++accepted;
    }
    // Reached even when every entry was skipped; the table is then empty and the block length 0.
    table_ = std::move(table);
    // Fits an int, since the range check keeps each output end within max_block (131072).
    outsize_ = static_cast<int>(outsize);
    return true;
}

void qel_dmx_patch::grab_size_changed(int grab_w, int grab_h)
{
    if (grab_w == checked_w_ && grab_h == checked_h_)
        return;
    if (!element_) {
        checked_w_ = grab_w;
        checked_h_ = grab_h;
        if (!table_.empty()) {
            qel_report_error(std::string(message_prefix) + "no patch element for the new grab size, patch dropped");
            clear();
        }
        return;
    }
    // A failed parse keeps the old table, whose offsets belong to the previous grab size, so it is
    // emptied here.
    if (!parse(grab_w, grab_h))
        clear();
}

bool qel_dmx_patch::build_block(const unsigned char* rgba, size_t rgba_len, unsigned char* block, size_t block_len)
{
    // Channels that no entry writes stay 0 instead of keeping the previous frame's values.
    if (block && block_len)
        std::memset(block, 0, block_len);
    for (const auto& [index, px] : table_) {
        (void)index;
        const bool fits = px.pixelfunction && rgba && block &&
                          range_inside(px.InputOffset, px.input_size, static_cast<int64_t>(rgba_len)) &&
                          range_inside(px.OutputOffset, px.output_size, static_cast<int64_t>(block_len));
        if (!fits) {
            // parse checks every entry against the grab it was made for; an
            // entry that still does not fit means the grab changed under the
            // patch. Dropping the patch is safer than writing a guess.
            qel_report_error(std::string(message_prefix) + "patch does not fit the grab, patch dropped");
            // Clearing destroys the entry px refers to and ends the iteration's validity, so the
            // return has to follow at once.
            clear();
            return false;
        }
        int written_size = 0;
        // The returned count decides success; 0 from a conversion that refused its input differs
        // from the expected 4.
        const int result = px.pixelfunction(rgba + px.InputOffset, block + px.OutputOffset, px.input_size, &written_size);
        if (result != px.output_size) {
            qel_report_error("qel_keystone2grabber_dmx::before_draw_and_render::px.pixelfunction produced an error");
            clear();
            return false;
        }
    }
    return true;
}
