// Face maps without GL: kinds by shape and device, skipped faces, labels,
// the reports of a keymap without a picture, face reprogramming, and the
// controller maps the build ships.
#include "control/qel_keymap.h"
#include "control/qel_mapfacet.h"
#include "qel_io_fixture.h"

#include <FreeImage.h>
#include <tinyxml.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace {
// Writes small face maps into the fixture's folder and reads them through qel_read_facemap, or
// opens them as a qel_keymap to change them. The reader turns each complete face element into a
// qel_face with corners, key pair, kind and label, and returns a status that tells an unreadable
// file from an unknown device type. Changes made by a keymap are checked in the file itself, with
// a separate small parser. The last tests read the maps in the skin folder beside the program
// instead, so these have to be built first.
class FaceMap : public io_fixture {
protected:
    // Replaces a file of the same name. The stream is a temporary, so it is closed at the end of
    // its statement and the file is complete when the path is returned.
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = (dir_.path() / name).string();
        std::ofstream(path) << text;
        return path;
    }
};

// A null claviature leaves the attribute out of the element, which is not the same as an unknown
// value such as "grey".
struct kind_case {
    int device_kind;
    int x1, y1, x2, y2;
    const char* claviature;
    int kind;
};

// The pairs of the faces of a face-map file, in file order.
std::vector<std::pair<int, int>> pairs_in(const std::string& path)
{
    // Reads the XML without qel_read_facemap, so a mistake in that reader cannot hide a wrong
    // pair. The file must exist and have a root element, and an attribute that is missing shows up
    // as 0.
    TiXmlDocument doc(path);
    doc.LoadFile();
    std::vector<std::pair<int, int>> out;
    for (const TiXmlElement* e = doc.RootElement()->FirstChildElement("face"); e; e = e->NextSiblingElement("face")) {
        int a = 0, b = 0;
        e->QueryIntAttribute("keyA", &a);
        e->QueryIntAttribute("keyB", &b);
        out.emplace_back(a, b);
    }
    return out;
}

std::string run_skin_folder()
{
    // Ends in a slash because the callers append the bare file name.
    return std::filesystem::path(QEL_PROGRAM_PATH).parent_path().string() + "/skin/";
}
}

TEST_F(FaceMap, KindsFollowDeviceShapeAndClaviature)
{
    // Corners as the face map gives them; a face 10 x 100 pixels spans
    // 0..9 x 0..99.
    const kind_case cases[] = {
        {qel_map_midi, 0, 0, 9, 99, nullptr, qel_facet_fader},
        {qel_map_midi, 0, 0, 39, 39, nullptr, qel_facet_knob},
        {qel_map_midi, 0, 0, 39, 29, nullptr, qel_facet_key},
        {qel_map_midi, 39, 39, 0, 0, nullptr, qel_facet_knob},  // corners reversed
        {qel_map_midi, 0, 0, 10, 100, nullptr, qel_facet_key},  // exactly ten times: no fader
        {qel_map_midi, 0, 0, 9, 99, "black", qel_facet_black_key},
        {qel_map_midi, 0, 0, 39, 39, "black", qel_facet_black_key},
        {qel_map_midi, 0, 0, 39, 29, "white", qel_facet_white_key},
        {qel_map_midi, 0, 0, 39, 29, "grey", qel_facet_key},
        {qel_map_keyboard, 0, 0, 9, 99, nullptr, qel_facet_key},
        {qel_map_keyboard, 0, 0, 39, 39, "black", qel_facet_key},
        {qel_map_dmx, 0, 0, 39, 39, nullptr, qel_facet_dmx_channel},
    };
    // Indexed by device_kind, so the order has to match the values of qel_map_keyboard,
    // qel_map_midi and qel_map_dmx.
    const char* iotypes[] = {"keyboard", "midi", "dmx"};
    // The shape is judged by corner differences: 9 by 99 is eleven times as tall as wide and a
    // fader, 10 by 100 is exactly ten times and stays a key, and equal sides make a knob. On midi,
    // black or white goes before the shape, while any other claviature falls back to it. On a
    // keyboard neither shape nor claviature matters.
    for (const kind_case& c : cases) {
        std::string face = "<face x1='" + std::to_string(c.x1) + "' y1='" + std::to_string(c.y1) + "' x2='" +
                           std::to_string(c.x2) + "' y2='" + std::to_string(c.y2) + "' keyA='0' keyB='1'";
        if (c.claviature)
            face += std::string(" claviature='") + c.claviature + "'";
        const std::string path =
            write("kinds.xml", std::string("<map iotype='") + iotypes[c.device_kind] + "'>" + face + "/></map>");
        qel_facemap map;
        ASSERT_EQ(qel_read_facemap(path, map), qel_facemap_status::loaded);
        ASSERT_EQ(map.faces.size(), 1u);
        EXPECT_EQ(map.faces[0].kind, c.kind) << face << " on " << iotypes[c.device_kind];
    }
}

TEST_F(FaceMap, IncompleteFacesAreSkippedAndUnnamedOnesGetTheDefaultLabel)
{
    // The root element may have any name, as only its iotype counts. Of the six children the
    // second lacks keyB, the third lacks y2 and the fifth is no face, which leaves keyB 1, 4 and 6
    // in file order. An empty comment is treated like a missing one.
    const std::string path = write("faces.xml", R"(<anything iotype="midi">
        <face x1="0" y1="0" x2="10" y2="10" keyA="0" keyB="1" comment="Pad one" />
        <face x1="0" y1="0" x2="10" y2="10" keyA="0" />
        <face x1="0" y1="0" x2="10" keyA="0" keyB="3" />
        <face x1="0" y1="0" x2="10" y2="10" keyA="0" keyB="4" />
        <knob x1="0" y1="0" x2="10" y2="10" keyA="0" keyB="5" />
        <face x1="0" y1="0" x2="10" y2="10" keyA="0" keyB="6" comment="" />
    </anything>)");
    qel_facemap map;
    ASSERT_EQ(qel_read_facemap(path, map), qel_facemap_status::loaded);
    EXPECT_EQ(map.device_kind, qel_map_midi);
    ASSERT_EQ(map.faces.size(), 3u);
    EXPECT_EQ(map.faces[0].keyB, 1);
    EXPECT_EQ(map.faces[0].label, "Pad one");
    EXPECT_EQ(map.faces[1].keyB, 4);
    EXPECT_EQ(map.faces[1].label, "Drag patch/slider/button here to connect");
    EXPECT_EQ(map.faces[2].keyB, 6);
    EXPECT_EQ(map.faces[2].label, "Drag patch/slider/button here to connect");
}

// A face map is a file anybody may edit: a corner or key that is no whole
// number, or a corner so far out that a width would overflow, leaves the
// face out.
TEST_F(FaceMap, FacesWithNumbersOutOfRangeAreSkipped)
{
    // From -1 to 2147483647 the width would be 2147483648, one more than an int can hold. The last
    // face, with corners at plus and minus 1048576, is 2097152 wide and must still be taken.
    const std::string path = write("far.xml", R"(<map iotype="midi">
        <face x1="-1" y1="0" x2="2147483647" y2="10" keyA="0" keyB="1" />
        <face x1="0" y1="1e93" x2="10" y2="10" keyA="0" keyB="2" />
        <face x1="0" y1="0" x2="10" y2="10" keyA="0" keyB="99999999999" />
        <face x1="0" y1="0" x2="10.5" y2="10" keyA="0" keyB="4" />
        <face x1="-1048576" y1="0" x2="1048576" y2="10" keyA="0" keyB="5" />
    </map>)");
    qel_facemap map;
    ASSERT_EQ(qel_read_facemap(path, map), qel_facemap_status::loaded);
    ASSERT_EQ(map.faces.size(), 1u);
    EXPECT_EQ(map.faces[0].keyB, 5);
    // Far more than ten times as wide as tall, and still a key: a fader has to be upright.
    EXPECT_EQ(map.faces[0].kind, qel_facet_key);
}

TEST_F(FaceMap, UnreadableFilesAndUnknownTypesAreToldApart)
{
    // Broken XML gets the same status as a missing file. A map without faces still loads, as long
    // as its iotype is one that face maps know.
    const std::pair<const char*, qel_facemap_status> cases[] = {
        {nullptr, qel_facemap_status::no_file},
        {"<map iotype='midi'><face", qel_facemap_status::no_file},
        {"<map><face x1='0' y1='0' x2='1' y2='1' keyA='0' keyB='0'/></map>", qel_facemap_status::no_type},
        {"<map iotype='tuio'/>", qel_facemap_status::no_type},
        {"<map iotype='keyboard'/>", qel_facemap_status::loaded},
    };
    for (const auto& [text, status] : cases) {
        const std::string path = text ? write("map.xml", text) : (dir_.path() / "missing.xml").string();
        qel_facemap map;
        EXPECT_EQ(qel_read_facemap(path, map), status) << (text ? text : "(no file)");
        // Leaves no file behind for the next case. For the null text nothing was written, and
        // removing a path that does not exist is no error.
        std::filesystem::remove(path);
    }
}

TEST_F(FaceMap, AKeymapWithoutPictureReportsBothAndHasNoFacets)
{
    write("pad.xml", "<map iotype='midi'><face x1='0' y1='0' x2='1' y2='1' keyA='0' keyB='0'/></map>");
    // The keymap joins folder and name itself, hence the slash at the end. The XML is there and
    // only the picture is missing, so the log must not blame the face map as well.
    qel_keymap map("pad", dir_.path().string() + "/");
    EXPECT_TRUE(logged("cannot load skin texture"));
    EXPECT_TRUE(logged("cannot init eventmap w/o bitmap"));
    EXPECT_FALSE(logged("no keymap file"));
    // The file does hold one face, but without a picture it is not turned into a facet.
    EXPECT_TRUE(map.facets().empty());
    EXPECT_EQ(map.texture(), 0u);
}

TEST_F(FaceMap, ReprogrammingGivesTheFaceTheNewPairAndTakesItFromItsFormerFace)
{
    const std::string path = write("pad.xml", R"(<map iotype="midi">
        <face x1="0" y1="0" x2="1" y2="1" keyA="0" keyB="1" comment="first" />
        <face x1="0" y1="0" x2="1" y2="1" keyA="0" keyB="2" comment="second" />
        <face x1="0" y1="0" x2="1" y2="1" keyA="0" keyB="3" comment="third" />
    </map>)");
    qel_keymap map("pad", dir_.path().string() + "/");
    // The first two numbers are the face's present pair, the last two the new one. The first face
    // goes from 0, 1 to 0, 3, and the third, which had 0, 3, is set to -33, -33, so that no two
    // faces answer to one pair. This works on the file, as the keymap has no facets without a
    // picture.
    ASSERT_TRUE(map.reprogram_face(0, 1, 0, 3));
    EXPECT_EQ(pairs_in(path), (std::vector<std::pair<int, int>>{{0, 3}, {0, 2}, {-33, -33}}));
    // The same pair again changes nothing.
    ASSERT_TRUE(map.reprogram_face(0, 2, 0, 2));
    EXPECT_EQ(pairs_in(path), (std::vector<std::pair<int, int>>{{0, 3}, {0, 2}, {-33, -33}}));
    // A face map that cannot be read is reported and left alone.
    std::filesystem::remove(path);
    EXPECT_FALSE(map.reprogram_face(0, 3, 0, 4));
    // A failed call must not leave a new, empty face map behind.
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The pictures and face maps the build paints: each face map reads, names
// its device, gives every face a pair of its own, and every face lies inside
// its picture.
TEST_F(FaceMap, ShippedControllerMapsAgreeWithTheirPictures)
{
    struct shipped {
        const char* name;
        int device_kind;
    };
    for (const shipped s : {shipped{"keyboardmap", qel_map_keyboard}, shipped{"midimap", qel_map_midi}}) {
        const std::string base = run_skin_folder() + s.name;
        qel_facemap map;
        ASSERT_EQ(qel_read_facemap(base + ".xml", map), qel_facemap_status::loaded) << base;
        EXPECT_EQ(map.device_kind, s.device_kind);
        // The picture belongs to the test and is needed for its size alone, so it is unloaded
        // before the checks on the faces, where a failure could no longer leak it.
        FIBITMAP* picture = FreeImage_Load(FIF_PNG, (base + ".png").c_str(), 0);
        ASSERT_NE(picture, nullptr) << base;
        const int w = static_cast<int>(FreeImage_GetWidth(picture));
        const int h = static_cast<int>(FreeImage_GetHeight(picture));
        FreeImage_Unload(picture);
        ASSERT_GT(map.faces.size(), 20u);
        std::set<std::pair<int, int>> pairs;
        for (const qel_face& f : map.faces) {
            // Corners may touch the right and lower edge, so x2 equal to the width passes. The
            // strict comparisons also rule out reversed corners, which the reader itself accepts.
            EXPECT_TRUE(f.x1 >= 0 && f.x2 <= w && f.y1 >= 0 && f.y2 <= h && f.x1 < f.x2 && f.y1 < f.y2)
                << s.name << " " << f.label;
            // insert reports false when the pair is already in the set, that is, when two faces
            // share one pair.
            EXPECT_TRUE(pairs.insert({f.keyA, f.keyB}).second) << s.name << " repeats " << f.label;
            EXPECT_NE(f.label, "Drag patch/slider/button here to connect") << s.name;
        }
    }
}

TEST_F(FaceMap, ShippedMidiMapHasEveryKindOnChannelZero)
{
    qel_facemap map;
    ASSERT_EQ(qel_read_facemap(run_skin_folder() + "midimap.xml", map), qel_facemap_status::loaded);
    std::map<int, int> per_kind;
    for (const qel_face& f : map.faces) {
        // A kind not seen before starts at 0, so a kind missing from the map fails its count below
        // with 0.
        ++per_kind[f.kind];
        EXPECT_EQ(f.keyA, 0);
    }
    // Together the counts make 48 faces. The kinds follow from corners and claviature, so a
    // changed proportion in the painted map shows up here as a fader or knob too few.
    EXPECT_EQ(per_kind[qel_facet_fader], 8);
    EXPECT_EQ(per_kind[qel_facet_knob], 8);
    EXPECT_EQ(per_kind[qel_facet_key], 8);
    // Two octaves: 14 white and 10 black keys.
    EXPECT_EQ(per_kind[qel_facet_white_key], 14);
    EXPECT_EQ(per_kind[qel_facet_black_key], 10);
}
