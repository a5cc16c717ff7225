// A DMX pixel patch: which bytes of a DMX grabber's RGBA pixels go where in
// its Art-Net channel block, and through which colour conversion (RGBA to
// RGBW for fixtures with a white LED). Read from a "*.qeldmxpatch" file or
// from the copy a keystone file keeps inside the grabber's element.
//
// Patch files come from other people: every offset is checked in 64 bits
// when the patch is parsed (input inside the grab, output inside 256
// universes), a bad entry is reported and skipped, and nothing beyond that
// is ever allocated. The table that passes is used every frame as it is.
//
// Main thread only; a member of the DMX grabber.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class TiXmlElement;

// Converts one pixel: reads in_size bytes at in, writes at out, sets
// *out_size to the bytes it writes and returns the bytes written, 0 when it
// cannot convert.
using qel_dmx_pixelfunction = int (*)(const unsigned char* in, unsigned char* out, int in_size, int* out_size);

// R, G, B, A in; R - W, G - W, B - W, W out, W being the smallest of R, G
// and B (alpha is ignored). Returns 4, or 0 for a null pointer or an input
// size other than 4 (*out_size is 4 either way).
int RGBA2RGBW(const unsigned char* in, unsigned char* out, int in_size, int* out_size);

// The conversion named InFormat + "2" + OutFormat ("RGBA2RGBW"); null when
// there is none of that name.
qel_dmx_pixelfunction qel_dmx_find_pixelfunction(const std::string& name);

struct qel_dmx_patchpixel {
    int InputOffset = 0;   // first byte of the pixel in the grabbed RGBA buffer
    int OutputOffset = 0;  // first byte written in the channel block
    int input_size = 0;
    int output_size = 0;
    qel_dmx_pixelfunction pixelfunction = nullptr;
};

class qel_dmx_patch {
public:
    // The largest channel block a patch may address: 256 universes.
    static constexpr int64_t max_block = 256 * 512;

    qel_dmx_patch();
    ~qel_dmx_patch();
    qel_dmx_patch(const qel_dmx_patch&) = delete;
    qel_dmx_patch& operator=(const qel_dmx_patch&) = delete;

    // Reads a patch file for a grab of grab_w x grab_h pixels. An empty path
    // does nothing; a file that cannot be read or parsed is reported ("cannot
    // read file") and changes nothing. Otherwise the file's
    // "Qelvaroth_DMXPatch" element (or none) becomes the held element and is
    // parsed.
    void read_file(const std::string& path, int grab_w, int grab_h);
    // Holds a copy of `e` ("Qelvaroth_DMXPatch"), or nothing for null;
    // parses nothing.
    void set_element(const TiXmlElement* e);
    // The held element, written back into keystone files unchanged.
    const TiXmlElement* element() const { return element_.get(); }

    // Parses the held element for a grab of grab_w x grab_h pixels. A patch
    // made for another size, with other formats or without sections or
    // pixels is reported once (one text beginning "patch_readfile:") and
    // leaves the table as it was: false. Otherwise the entries that pass
    // replace the table: true. An entry lacking an attribute or whose bytes
    // lie outside the grab or the largest block is named on the status line
    // and skipped; a later entry for the same pixel replaces an earlier one.
    bool parse(int grab_w, int grab_h);
    // The grab size changed: the held patch is parsed again for the new
    // size, and when it no longer fits (reported by the parse) the table is
    // emptied, so no entry can address bytes outside the new grab. Without a
    // held element a non-empty table is dropped with a report.
    void grab_size_changed(int grab_w, int grab_h);

    bool empty() const { return table_.empty(); }
    // The channel block length: the largest OutputOffset + output size of
    // the table (0 without entries).
    int outsize() const { return outsize_; }
    // Keyed by the pixel index Y x SizeX + X.
    const std::map<int64_t, qel_dmx_patchpixel>& table() const { return table_; }
    void clear();

    // Builds the channel block from the grabbed RGBA pixels: the block is
    // zeroed first, then each entry in ascending pixel index writes its
    // bytes. An entry whose conversion fails, or that does not fit the
    // buffer or the block after all, is reported, the table is emptied for
    // good (until a patch is read again) and the walk ends: false. The block
    // holds what was written either way.
    bool build_block(const unsigned char* rgba, size_t rgba_len, unsigned char* block, size_t block_len);

private:
    std::unique_ptr<TiXmlElement> element_;
    std::map<int64_t, qel_dmx_patchpixel> table_;
    int outsize_ = 0;
    // The grab size the table was checked against.
    int checked_w_ = -1;
    int checked_h_ = -1;
};
