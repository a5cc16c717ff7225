// The DMX fixture profile behind a DMX grabber that hands its pixels to
// fixtures: a matrix of pixels, the start channel, and one sub-fixture per
// pixel with its channels (those before the colour, red, green and blue,
// those after). The descriptive and per-channel attributes of a general
// fixture library are stored and read back without being interpreted.
//
// Stored as "QEL_DMX_Fixture", inside the grabber's keystone-file element or
// alone in a "*.qel_dmx_fixture" file. Fixture files come from others: every
// number is read in 64 bits and clamped, and the number of sub-fixtures and
// channels a file may bring is bounded.
//
// Main thread only; embedded in the DMX grabber.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

class TiXmlElement;

struct qel_dmx_fixturechannel {
    std::string Name;  // "pre", "rgb" or "post" when built by the layout dialog
    int DefaultValue = 0;
    int HiliteValue = 0;
    int DeflectionValue = 0;
    bool Is16Bit = false;
    int LowByte = 0;
    int FixtureType = 0;
    bool Constant = false;
    bool HTP = false;
    bool Crossfade = false;
    bool Invert = false;
    // 0 a channel outside the colour; 1 red, 2 green, 3 blue (any non-zero
    // value counts as a colour channel).
    int ValueType = 0;
    std::string RangeName;
    int Start = 0;
    int End = 0;
    bool UseForAutoMenus = false;
    bool Centre = false;

    bool operator==(const qel_dmx_fixturechannel& o) const;
};

struct qel_dmx_subfixture {
    std::string Name;
    std::vector<qel_dmx_fixturechannel> channels;

    bool operator==(const qel_dmx_subfixture& o) const { return Name == o.Name && channels == o.channels; }
};

// What set_pixels last paired: one colour per sub-fixture, in list order.
struct qel_dmx_fixture_color {
    unsigned char r = 0, g = 0, b = 0, a = 255;
};

class qel_dmx_fixture {
public:
    // A file may describe at most this many sub-fixtures, and each at most
    // this many channels: one per pixel of the largest grab, and one
    // universe. Anything beyond is not read.
    static constexpr size_t max_subfixtures = 4096 * 4096;
    static constexpr size_t max_channels = 512;

    std::string Manufacturer;
    int IdCode = 0;
    std::string Homepage;
    std::string Shortname;
    std::string Name;
    int Weight = 0;
    int Power = 0;
    std::string Comment;
    int Matrix_XSiyze = 0;  // pixel columns (the grab width for send type "DMX")
    int Matrix_YSiyze = 0;  // pixel rows
    int Matrix_DMX_Start = 0;  // 0-based start channel
    std::vector<qel_dmx_subfixture> subfixtures;  // one per pixel, row by row

    // Appends "QEL_DMX_Fixture" to parent.
    void save_xml(TiXmlElement* parent) const;
    // Replaces the whole profile from a "QEL_DMX_Fixture" element; absent
    // values read as empty or 0.
    void load_xml(const TiXmlElement* e);
    // Writes a fixture file (the element alone, no declaration) through the
    // crash-safe document save; false, reported with the reason, when it
    // cannot be written.
    bool save_file(const std::string& path) const;
    // True when the file parsed and held a "QEL_DMX_Fixture" element, which
    // was loaded; otherwise false and the profile is as it was.
    bool load_file(const std::string& path);

    // Pairs the sub-fixtures in list order with the RGBA pixels (bytes 0, 1,
    // 2 of each 4), fully opaque, until either list ends. Nothing happens
    // without sub-fixtures or with 2 bytes or fewer. The start channel is
    // not used and nothing is sent: how a colour becomes channel values is
    // not decided yet.
    void set_pixels(const unsigned char* pixels, size_t length, int start_channel);
    // The colours the last set_pixels paired (empty before).
    const std::vector<qel_dmx_fixture_color>& paired_colors() const { return paired_; }

private:
    std::vector<qel_dmx_fixture_color> paired_;
};
