// The controller map and its facets on a real GL canvas with a fake program
// clock: what shows when, glow and fade, fader level, knob pointer,
// programmed marks, thumbnails, the picture without its texture padding,
// the shipped maps, and reprogramming a face from a right press.
#include "control/qel_charcatchingbutton.h"
#include "control/qel_control_globals.h"
#include "control/qel_facetreprogramdlg.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_iomidi.h"
#include "control/qel_keymap.h"
#include "control/qel_mapfacet.h"
#include "control/qel_programmablemap.h"
#include "core/qel_configstore.h"
#include "qel_io_fixture.h"
#include "support/qel_test_interface_gl.h"
#include "support/qel_test_toolkit.h"
#include "widgets/qel_address_resolver.h"
#include "widgets/qel_control_links.h"

#include <FreeImage.h>
#include <tinyxml.h>

#include <filesystem>
#include <fstream>

namespace {
using rgba = std::array<uint8_t, 4>;

// The test picture, 100 x 50 pixels (a 128 x 64 texture): grey, a green pad,
// a light knob and a blue strip along the right edge.
constexpr int pic_w = 100, pic_h = 50;
struct painted {
    int x1, y1, x2, y2;
    uint8_t r, g, b;
};
constexpr painted paint[] = {
    {0, 0, 100, 50, 100, 100, 100},
    {10, 10, 30, 40, 0, 160, 0},    // pad
    {50, 10, 70, 30, 200, 200, 200},  // knob
    {90, 0, 100, 50, 0, 0, 255},    // right edge
};

const char* const face_map = R"(<testmap iotype="midi">
    <face x1="10" y1="10" x2="30" y2="40" keyA="0" keyB="36" comment="Pad" />
    <face x1="40" y1="5" x2="43" y2="45" keyA="0" keyB="7" comment="Fader" />
    <face x1="50" y1="10" x2="70" y2="30" keyA="0" keyB="16" comment="Knob" />
    <face x1="75" y1="5" x2="85" y2="45" keyA="0" keyB="60" claviature="white" />
</testmap>)";

void write_picture(const std::string& path)
{
    FIBITMAP* bitmap = FreeImage_Allocate(pic_w, pic_h, 24);
    for (const painted& p : paint)
        for (int y = p.y1; y < p.y2; ++y) {
            BYTE* line = FreeImage_GetScanLine(bitmap, y);
            for (int x = p.x1; x < p.x2; ++x) {
                line[x * 3 + FI_RGBA_RED] = p.r;
                line[x * 3 + FI_RGBA_GREEN] = p.g;
                line[x * 3 + FI_RGBA_BLUE] = p.b;
            }
        }
    FreeImage_Save(FIF_PNG, bitmap, path.c_str(), PNG_DEFAULT);
    FreeImage_Unload(bitmap);
}

// The editor box (0, 0, 17, 25) puts the expanded map at units 0.5..16 x
// 0.75..10: canvas pixels 10..320 x 15..200, 3.1 x 3.7 pixels per picture
// pixel.
int screen_x(double px) { return static_cast<int>(10 + px * 3.1); }
int screen_y(double py) { return static_cast<int>(15 + py * 3.7); }

bool near(const rgba& p, int r, int g, int b, int tolerance = 6)
{
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

std::string describe(const rgba& p)
{
    return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ")";
}

class ControllerMap : public qel_interface_gl_test {
protected:
    void SetUp() override
    {
        qel_interface_gl_test::SetUp();
        if (IsSkipped())
            return;
        cwd_ = std::make_unique<qel_chdir_scope>(dir_.path());
        g_widgetreg = new qel_widgetreg();
        previous_log_ = wxLog::SetActiveTarget(&log);
        g_iomidi = new qel_iomidi(std::make_unique<scripted_midi_ports>());
        g_iokeyboard = new qel_iokeyboard();
        skin_ = dir_.path().string() + "/";
        write_picture(skin_ + "midimap.png");
        std::ofstream(skin_ + "midimap.xml") << face_map;
        qel_programmablemap::preload_tab_shown = [this] { return preload_tab; };
        qel_programmablemap::editor_box = [] { return qel_rect(0, 0, 17, 25); };
        qel_shift_query = [] { return false; };
        qel_clock_ms = 100000;
        qel_frame_count = 1;
    }
    void TearDown() override
    {
        if (g_widgetreg) {
            map.reset();
            delete g_iokeyboard;
            g_iokeyboard = nullptr;
            delete g_iomidi;
            g_iomidi = nullptr;
            delete g_widgetreg;
            g_widgetreg = nullptr;
            wxLog::SetActiveTarget(previous_log_);
        }
        qel_programmablemap::preload_tab_shown = nullptr;
        qel_programmablemap::editor_box = nullptr;
        qel_facetreprogramdlg::show_modal = nullptr;
        qel_shift_query = nullptr;
        qel_clock_ms = 0;
        qel_frame_count = 0;
        cwd_.reset();
        qel_interface_gl_test::TearDown();
    }
    // The map with the test picture as its MIDI map, shown and expanded.
    void make_map()
    {
        map = std::make_unique<qel_programmablemap>(skin_);
        map->make_top_level();
        map->selector().set_selection(1);
        map->on_child_changed({0.0f, 0.0f, 0.0f, 1.0f});
        map->expand_toggle().set_value(1.0f);
    }
    rgba at(double px, double py) { return gl->pixel(screen_x(px), screen_y(py)); }
    void midi(const std::string& event)
    {
        simulate_event("Midi " + event);
        g_iomidi->process();
    }
    bool reported_anything() const
    {
        for (const std::string& l : log.lines)
            if (l.find("cannot") != std::string::npos || l.find("keymap") != std::string::npos ||
                l.find("type of map") != std::string::npos)
                return true;
        return false;
    }

    qel_temp_dir dir_;
    std::unique_ptr<qel_chdir_scope> cwd_;
    std::string skin_;
    qel_capture_log log;
    wxLog* previous_log_ = nullptr;
    std::unique_ptr<qel_programmablemap> map;
    bool preload_tab = true;
};
}

TEST_F(ControllerMap, ShowsOnlyWithThePreloadTabAndThePictureOnlyExpanded)
{
    make_map();
    preload_tab = false;
    frame();
    EXPECT_TRUE(near(at(20, 25), 0, 0, 0)) << describe(at(20, 25));
    EXPECT_TRUE(qel_pick_boxes.empty()) << "hidden, so not pickable";

    preload_tab = true;
    frame();
    EXPECT_TRUE(near(at(20, 25), 0, 160, 0)) << describe(at(20, 25));
    EXPECT_EQ(qel_pick_widgets(screen_x(20), screen_y(25)).front(), map->keymap(1).facets()[0]->get_id());

    // Collapsed: a thin black strip, no picture and no facets.
    map->expand_toggle().set_value(0.0f);
    frame();
    EXPECT_TRUE(near(at(20, 25), 0, 0, 0)) << describe(at(20, 25));
    for (const auto& facet : map->keymap(1).facets())
        for (const qel_pick_box& b : qel_pick_boxes)
            EXPECT_NE(b.widget_id, facet->get_id());
}

// A picture whose sides are no powers of two fills the lower left of its
// texture; the map shows that part only, so faces and picture line up.
TEST_F(ControllerMap, PictureFillsTheMapWithoutItsTexturePadding)
{
    make_map();
    frame();
    EXPECT_TRUE(near(gl->pixel(316, 100), 0, 0, 255)) << describe(gl->pixel(316, 100));
    EXPECT_TRUE(near(at(80, 48), 100, 100, 100)) << describe(at(80, 48));
}

TEST_F(ControllerMap, AMidiEventLightsItsPadAtOnceAndItFadesWithinASecond)
{
    make_map();
    midi("0/36 1");
    frame();
    EXPECT_TRUE(near(at(20, 25), 204, 0, 0)) << describe(at(20, 25));
    qel_clock_ms += 500;
    frame();
    // Half the glow: (0.4, 0, 0) at alpha 0.5 over the green pad.
    EXPECT_TRUE(near(at(20, 25), 51, 80, 0)) << describe(at(20, 25));
    qel_clock_ms += 500;
    frame();
    EXPECT_TRUE(near(at(20, 25), 0, 160, 0)) << describe(at(20, 25));
}

TEST_F(ControllerMap, AFaderGlowsAtFourTenthsAndItsLevelLineFollowsTheValue)
{
    make_map();
    const int x = screen_x(41.5);
    frame();
    EXPECT_TRUE(near(gl->pixel(x, screen_y(10)), 64, 64, 64)) << "the fader's own background";
    midi("0/7 0.5");
    frame();
    // The glow (0.32, 0, 0) at alpha 0.4 over the background.
    const rgba lit = gl->pixel(x, screen_y(10));
    EXPECT_TRUE(near(lit, 71, 38, 38, 4)) << describe(lit);
    auto level_row = [&] {
        int best = -1;
        for (int y = screen_y(5); y <= screen_y(45); ++y)
            if (gl->pixel(x, y)[1] > 240)
                best = y;
        return best;
    };
    EXPECT_NEAR(level_row(), 15 + (5 + 0.5 * 40) * 3.7, 2);
    qel_clock_ms += 1000;
    midi("0/7 0.25");
    qel_clock_ms += 1000;
    frame();
    EXPECT_TRUE(near(gl->pixel(x, screen_y(30)), 64, 64, 64)) << "glow gone";
    EXPECT_NEAR(level_row(), 15 + (5 + 0.25 * 40) * 3.7, 2);
}

TEST_F(ControllerMap, AKnobPointsLowerLeftWithoutValueAndLowerRightAtOne)
{
    make_map();
    // Halfway along the pointer, which is 0.3 of the knob's size long.
    const double cx = 60, cy = 20, reach = 0.15 * 20;
    auto dark = [&](double dx) {
        const rgba p = at(cx + dx * 0.309 * reach, cy - 0.951 * reach);
        return p[0] < 60 && p[1] < 60;
    };
    frame();
    EXPECT_TRUE(dark(-1));
    EXPECT_FALSE(dark(1));
    midi("0/16 1");
    qel_clock_ms += 1000;
    frame();
    EXPECT_FALSE(dark(-1));
    EXPECT_TRUE(dark(1));
}

TEST_F(ControllerMap, ProgrammedPairsAreMarked)
{
    make_map();
    auto line = [](int keyB) {
        TiXmlElement l("iomapline");
        l.SetAttribute("keyA", 0);
        l.SetAttribute("keyB", keyB);
        l.SetAttribute("receiver", "/qel/test");
        return l;
    };
    frame();
    const rgba pad_edge_before = gl->pixel(screen_x(10) + 1, screen_y(25));
    TiXmlElement mapping = g_iomidi->get_mapping_xml();
    mapping.InsertEndChild(line(36));
    mapping.InsertEndChild(line(60));
    g_iomidi->set_mapping(mapping);
    frame();
    // The pad outlined all round; the piano key only along its bottom edge.
    bool outlined = false;
    for (int dx = -1; dx <= 2; ++dx)
        outlined = outlined || near(gl->pixel(screen_x(10) + dx, screen_y(25)), 153, 0, 0, 10);
    EXPECT_TRUE(outlined) << describe(pad_edge_before);
    bool bottom = false;
    for (int dy = -1; dy <= 2; ++dy)
        bottom = bottom || near(gl->pixel(screen_x(80), screen_y(5) + dy), 153, 0, 0, 10);
    EXPECT_TRUE(bottom);
    for (int dx = -1; dx <= 1; ++dx)
        EXPECT_FALSE(near(gl->pixel(screen_x(75) + dx, screen_y(25)), 153, 0, 0, 30)) << "no outline up the key's side";
}

TEST_F(ControllerMap, ShippedMapsLoadWithoutReport)
{
    map = std::make_unique<qel_programmablemap>(std::filesystem::path(QEL_PROGRAM_PATH).parent_path().string() +
                                                "/skin/");
    EXPECT_FALSE(reported_anything()) << (log.lines.empty() ? "" : log.lines[0]);
    for (size_t i = 0; i < map->keymap_count(); ++i) {
        EXPECT_NE(map->keymap(i).texture(), 0u);
        EXPECT_GT(map->keymap(i).facets().size(), 20u);
    }
    // The keyboard's facets hear the keyboard: "q" is (0, 'q').
    g_iokeyboard->key_event('q', false, false, true);
    g_iokeyboard->process();
    bool heard = false;
    for (const auto& f : map->keymap(0).facets())
        heard = heard || (f->keyB() == 'q' && f->last_value() == 1.0f);
    EXPECT_TRUE(heard);
}

TEST_F(ControllerMap, EachReportLeavesTheKeymapWithoutFacets)
{
    struct report_case {
        const char* face_map;
        const char* report;
    };
    const report_case cases[] = {
        {nullptr, "no keymap file"},
        {"<map iotype='midi'><face", "no keymap file"},
        {"<map><face x1='0' y1='0' x2='1' y2='1' keyA='0' keyB='0'/></map>", "please specify type of map"},
    };
    for (const report_case& c : cases) {
        SCOPED_TRACE(c.report);
        std::filesystem::remove(skin_ + "midimap.xml");
        if (c.face_map)
            std::ofstream(skin_ + "midimap.xml") << c.face_map;
        log.lines.clear();
        qel_keymap keymap("midimap", skin_);
        EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), c.report), log.lines.end());
        EXPECT_TRUE(keymap.facets().empty());
        EXPECT_NE(keymap.texture(), 0u);
    }
}

namespace {
// A facet the mouse stays over.
class hovered_facet : public qel_mapfacet {
public:
    using qel_mapfacet::qel_mapfacet;
    bool is_mouse_over() override { return over; }
    bool over = true;
};

// Draws one facet as a keymap does, over the whole canvas's units.
class facet_stage : public qel_widget {
public:
    explicit facet_stage(qel_mapfacet& f) : facet_(f) {}
    int get_type() override { return qel_type_panel; }
    void draw() override
    {
        glColor4f(0, 0, 0, 0);
        facet_.draw();
    }

private:
    qel_mapfacet& facet_;
};

class set_targets : public qel_no_address_targets {
public:
    explicit set_targets(qel_widget& set) : set_(set) {}
    widget_ptr set() override { return widget_ptr(&set_); }

private:
    qel_widget& set_;
};

class set_stand_in : public qel_widget {
public:
    int get_type() override { return qel_type_set; }
};

unsigned solid_texture(uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> px;
    for (int i = 0; i < 16; ++i)
        px.insert(px.end(), {r, g, b, 255});
    return qel_test_texture(4, 4, px.data());
}
}

TEST_F(ControllerMap, ThumbnailsOfTwoPatchesTakeTurnsUnderTheMouseWithACross)
{
    set_stand_in set;
    set_targets targets(set);
    qel_address_resolver::set_targets(&targets);
    const unsigned red = solid_texture(255, 0, 0), blue = solid_texture(0, 0, 255);
    qel_iobase::set_patch_preview = [&](int index) { return index == 0 ? red : index == 1 ? blue : 0u; };
    auto line = [](int patch) {
        TiXmlElement l("iomapline");
        l.SetAttribute("keyA", 0);
        l.SetAttribute("keyB", 40);
        l.SetAttribute("receiver", "/qel/set");
        l.SetAttribute("delta", patch);
        l.SetAttribute("type", 3);
        return l;
    };
    // Loaded as they are: storing would keep only the later of two lines
    // with the same receiver.
    TiXmlElement mapping("config0");
    mapping.InsertEndChild(line(0));
    mapping.InsertEndChild(line(1));
    g_iomidi->load_mapping(mapping);

    hovered_facet facet(g_iomidi, qel_map_midi, qel_facet_key, 0, 40, nullptr);
    facet.set_bbox(2, 2, 12, 8);  // pixels 40..240 x 40..160
    facet_stage stage(facet);
    stage.make_top_level();
    qel_frame_count = 52;  // the frame that fetches the previews
    qel_mouse_event hover;
    hover.kind = qel_mouse_hover;
    facet.handle_mouse_event(hover);
    qel_clock_ms += 1000;  // past the hover's glow

    auto middle = [&] { return gl->pixel(180, 120); };
    auto cross = [&] { return gl->pixel(40 + 50, 40 + 30); };  // a quarter in: on the cross
    const std::pair<int, int> turns[] = {{0, 255}, {500, 0}, {1000, 255}};
    for (const auto& [after_ms, red_value] : turns) {
        qel_clock_ms = 101000 + after_ms;
        frame();
        EXPECT_EQ(middle()[0], red_value) << after_ms << " ms";
        EXPECT_EQ(middle()[2], 255 - red_value) << after_ms << " ms";
        EXPECT_GT(cross()[1], 60) << "the cross's yellow, " << describe(cross());
    }
    // Away from the mouse the last one shows.
    facet.over = false;
    frame();
    EXPECT_TRUE(near(middle(), 0, 0, 255)) << describe(middle());

    // One thumbnail: no cross.
    TiXmlElement one("config0");
    one.InsertEndChild(line(1));
    g_iomidi->load_mapping(one);
    qel_frame_count = 104;
    frame();
    EXPECT_TRUE(near(cross(), 0, 0, 255)) << describe(cross());

    qel_iobase::set_patch_preview = nullptr;
    qel_address_resolver::set_targets(nullptr);
    glDeleteTextures(1, &red);
    glDeleteTextures(1, &blue);
}

// A right press on a facet opens the "Facet Assignment" dialog, which waits
// for the device's next event; OK gives the face that pair and the keymap
// comes back with the facet on it.
TEST_F(ControllerMap, RightPressReprogramsTheFaceToTheNextEvent)
{
    if (!qel_test_toolkit_ready())
        GTEST_SKIP() << "no toolkit";
    make_map();
    qel_keymap& keymap = map->keymap(1);
    qel_mapfacet& pad = *keymap.facets()[0];
    std::string caught;
    qel_facetreprogramdlg::show_modal = [&](qel_facetreprogramdlg& dialog) {
        EXPECT_EQ(dialog.GetTitle(), "Facet Assignment");
        midi("3/99 1");
        caught = dialog.catcher().GetLabel().ToStdString();
        return static_cast<int>(wxID_OK);
    };
    qel_mouse_event right;
    right.kind = qel_mouse_right_press;
    pad.handle_mouse_event(right);
    EXPECT_EQ(caught, "3/99");
    frame();  // the keymap rebuilds before it draws
    ASSERT_EQ(keymap.facets().size(), 4u);
    EXPECT_EQ(keymap.facets()[0]->keyA(), 3);
    EXPECT_EQ(keymap.facets()[0]->keyB(), 99);
    midi("3/99 1");
    frame();
    EXPECT_TRUE(near(at(20, 25), 204, 0, 0)) << describe(at(20, 25));

    // Cancel keeps the face.
    qel_facetreprogramdlg::show_modal = [&](qel_facetreprogramdlg&) {
        midi("0/1 1");
        return static_cast<int>(wxID_CANCEL);
    };
    keymap.facets()[0]->handle_mouse_event(right);
    frame();
    EXPECT_EQ(keymap.facets()[0]->keyB(), 99);
}

// A key pressed on the catching button reaches the keyboard device, so a
// keyboard facet's dialog catches the key itself.
TEST_F(ControllerMap, TheCatchingButtonHandsKeysToTheKeyboard)
{
    if (!qel_test_toolkit_ready())
        GTEST_SKIP() << "no toolkit";
    qel_facetreprogramdlg dialog(nullptr, g_iokeyboard);
    wxKeyEvent down(wxEVT_KEY_DOWN);
    down.m_keyCode = 'Q';
    down.SetEventObject(&dialog.catcher());
    dialog.catcher().GetEventHandler()->ProcessEvent(down);
    g_iokeyboard->process();
    int a = 0, b = 0;
    ASSERT_TRUE(dialog.caught_pair(a, b)) << dialog.catcher().GetLabel();
    EXPECT_EQ(dialog.catcher().GetLabel(), "q");
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 'q');
}
