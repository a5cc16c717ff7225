// The keystone stage: its element list (panorama, drawing order, lookup by
// kind, duplication, removal) and its frame read back from a real GL
// context (empty list, render-size change, mask, multisampling).
#include "keystone/qel_keystone_stage_fixture.h"
#include "keystone/qel_keystone2grabber_dmx.h"
#include "keystone/qel_keystone2grabber_kuma.h"
#include "core/qel_configstore.h"
#include "support/qel_test_net.h"

#include "core/qel_messagebox.h"
#include "widgets/qel_widgetreg.h"

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <functional>
#include <string>
#include <wx/defs.h>

namespace {
using KeystoneStage = keystone_stage_test;

// The stage's elements in drawing order, as plain pointers that can be compared as one vector.
// They own nothing.
std::vector<qel_keystone2element*> raw_list(const qel_keystone2& s)
{
    std::vector<qel_keystone2element*> out;
    for (const auto& e : s.elements())
        out.push_back(e.raw());
    return out;
}

// An element of a kind, placed at x, handed to the stage.
qel_keystone2element* append(qel_keystone2& s, unsigned kind, float x = 0.5f)
{
    // The element spans 0.2 by 1.0 around its own origin; transX and transY then put that origin
    // on the output. It is always of the base class, even when the kind is a grabber's.
    auto* e = new qel_keystone2element(-0.1f, -0.5f, 0.1f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f, 2, 2, kind, 0.0f);
    e->transX = x;
    e->transY = 0.5f;
    s.append_element(e);
    return e;
}
}

TEST_F(KeystoneStage, StartsWithOneElementOverTheWholeOutputAndAClearMaskOfTheRenderSize)
{
    // Neither square nor the 64 by 64 the other tests work with, so the mask's size must really
    // come from the render size, with width and height in the right places.
    render_w = 80;
    render_h = 48;
    qel_keystone2& s = make_stage();
    ASSERT_EQ(s.elements().size(), 1u);
    qel_keystone2element& e = *s.elements()[0];
    EXPECT_EQ(e.get_kind(), 0u);
    EXPECT_FLOAT_EQ(e.transX, 0.5f);
    EXPECT_FLOAT_EQ(e.transY, 0.5f);
    EXPECT_TRUE(e.show_construction);
    EXPECT_EQ(s.mask().get_width(), 80);
    EXPECT_EQ(s.mask().get_height(), 48);
    EXPECT_EQ(s.get_type(), 30);
    EXPECT_EQ(qel_keystone_host(), static_cast<qel_keystone2_host*>(&s));
    // The stage does its elements' per-frame work in the update pass.
    EXPECT_TRUE(g_widgetreg->in_update_set(&s));
    // A stage registers itself as the host and has to withdraw when it goes, or the host pointer
    // would be left dangling.
    stage.reset();
    EXPECT_EQ(qel_keystone_host(), nullptr);
}

TEST_F(KeystoneStage, PanoramaPlacesBeamersAndSoftEdges)
{
    qel_keystone2& s = make_stage();
    // One beamer never gets soft edges.
    s.beamers = 1;
    s.add_softedges = true;
    // Stays set for the build with three beamers as well, where the widths of the soft edges are
    // derived from it.
    s.overlap_value = 0.1f;
    s.build_panorama();
    ASSERT_EQ(s.elements().size(), 1u);
    EXPECT_EQ(s.elements()[0]->get_kind(), 0u);

    s.beamers = 3;
    s.build_panorama();
    struct expected {
        unsigned kind;
        double x, y, width, u0, u1;
    };
    // A beamer covers a third of the output, and edge is the overlap's share of that: 0.1 / 3 =
    // 1/30.
    const double third = 1.0 / 3.0, edge = 1.0 / 30.0;
    // First the beamers from left to right, whose texture range is the same third of the picture
    // as their place, then a pair of soft edges for each seam. At the seam 1/3 the pair is centred
    // at 0.3 and 0.3667 and each is 1/15 wide, so they cover 0.2667 to 0.3333 and 0.3333 to 0.4,
    // meeting on the seam.
    const expected table[] = {
        {1, 1.0 / 6.0, 0.5, third, 0.0, third},
        {3, 0.5, 0.5, third, third, 2.0 * third},
        {2, 5.0 / 6.0, 0.5, third, 2.0 * third, 1.0},
        {5, third - edge, 0.6, 2.0 * edge, 0.0, 1.0},
        {6, third + edge, 0.6, 2.0 * edge, 0.0, 1.0},
        {5, 2.0 * third - edge, 0.6, 2.0 * edge, 0.0, 1.0},
        {6, 2.0 * third + edge, 0.6, 2.0 * edge, 0.0, 1.0},
    };
    ASSERT_EQ(s.elements().size(), std::size(table));
    for (size_t i = 0; i < std::size(table); ++i) {
        const qel_keystone2element& e = *s.elements()[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(e.get_kind(), table[i].kind);
        EXPECT_NEAR(e.transX, table[i].x, 1e-6);
        EXPECT_NEAR(e.transY, table[i].y, 1e-6);
        EXPECT_NEAR(e.position_rect[2] - e.position_rect[0], table[i].width, 1e-6);
        EXPECT_NEAR(e.texture_rect[0], table[i].u0, 1e-6);
        EXPECT_NEAR(e.texture_rect[2], table[i].u1, 1e-6);
        EXPECT_FLOAT_EQ(e.overlap, 0.1f);
        // Just the first element comes up with its construction shown.
        EXPECT_EQ(e.show_construction, i == 0);
    }

    // Without soft edges the beamers are plain keystone elements.
    s.add_softedges = false;
    s.build_panorama();
    ASSERT_EQ(s.elements().size(), 3u);
    for (const auto& e : s.elements())
        EXPECT_EQ(e->get_kind(), 0u);
}

TEST_F(KeystoneStage, ReorderMovesTheSelectedBlock)
{
    qel_keystone2& s = make_stage();
    s.clear_elements();
    for (int i = 0; i < 5; ++i)
        s.add_element("Keystone");
    // Serves as the names of the five places. The loop below clears the stage, so from then on
    // these pointers may be compared but not followed.
    const std::vector<qel_keystone2element*> start = raw_list(s);
    auto* a = start[0];
    auto* b = start[1];
    auto* c = start[2];
    auto* d = start[3];
    auto* e = start[4];
    struct row {
        int step;
        std::vector<qel_keystone2element*> selected;
        std::vector<qel_keystone2element*> after;
    };
    // The end of the list is the top. Steps 0 and 3 pull out the selected elements alone and keep
    // their order, so b and d end up side by side. Steps 1 and 2 move the whole span from the
    // first to the last selected one, so c, which lies between b and d, travels along though it is
    // not selected.
    const row table[] = {
        {0, {b, d}, {a, c, e, b, d}},   // "++": on top
        {1, {b, d}, {a, e, b, c, d}},   // "+": the one above the block goes below it
        {2, {b, d}, {b, c, d, a, e}},   // "-": the one below the block goes above it
        {3, {b, d}, {b, d, a, c, e}},   // "--": at the bottom
        {1, {e}, start},                // "+" on top already
        {2, {a}, start},                // "-" at the bottom already
        {4, {b}, start},                // no such step
        {0, {}, start},                 // nothing selected
    };
    // Each row starts from five fresh elements in the first order; the
    // table names them by their place in that order.
    for (const row& r : table) {
        s.clear_elements();
        std::vector<qel_keystone2element*> made;
        for (int i = 0; i < 5; ++i) {
            s.add_element("Keystone");
            made.push_back(s.elements().back().raw());
        }
        // Turns a name from the table into this row's element: its place in start is its place in
        // made. The pointer is looked up by value and never followed.
        auto map = [&](qel_keystone2element* x) {
            return made[static_cast<size_t>(std::find(start.begin(), start.end(), x) - start.begin())];
        };
        for (auto* x : r.selected)
            s.selected_elements().emplace_back(map(x));
        s.change_element_order(r.step);
        std::vector<qel_keystone2element*> want;
        for (auto* x : r.after)
            want.push_back(map(x));
        EXPECT_EQ(raw_list(s), want) << "step " << r.step << " with " << r.selected.size() << " selected";
    }

    // A single element stays where it is.
    s.clear_elements();
    s.add_element("Keystone");
    // With one element there is nothing to change places with; the call must not lose it or copy
    // it.
    s.selected_elements().push_back(s.elements()[0]);
    s.change_element_order(0);
    EXPECT_EQ(s.elements().size(), 1u);
}

TEST_F(KeystoneStage, FindElementCountsEachKindWordOnItsOwn)
{
    qel_keystone2& s = make_stage();
    // Starts from an empty list, so that the counts below depend on the appended elements alone.
    // Their kinds are mixed on purpose: a search has to skip the others while it counts.
    s.clear_elements();
    qel_keystone2element* ip = append(s, qel_kind_grabber_ip);
    qel_keystone2element* e0 = append(s, qel_kind_keystone);
    qel_keystone2element* soft0 = append(s, qel_kind_softedge_right);
    qel_keystone2element* dmx = append(s, qel_kind_grabber_dmx);
    qel_keystone2element* e1 = append(s, qel_kind_beamer_middle);
    qel_keystone2element* soft1 = append(s, qel_kind_softedge_left);
    qel_keystone2element* kuma = append(s, qel_kind_grabber_kuma);
    // No pointer is kept, since none of the words below may find the mask's surface.
    append(s, qel_kind_mask);
    struct row {
        const char* kind;
        int n;
        qel_keystone2element* found;
    };
    // The number counts within one word, from 0. "element" takes plain and beamer kinds, so its
    // number 1 is e1, though that is fifth in the list. "grabber" takes the three grabber kinds in
    // list order. A number past the end, a negative one or a word that is not known gives null.
    const row table[] = {
        {"element", 0, e0},       {"element", 1, e1},      {"element", 2, nullptr},
        {"softedge", 0, soft0},   {"softedge", 1, soft1},  {"softedge", 2, nullptr},
        {"grabber_dmx", 0, dmx},  {"grabber_dmx", 1, nullptr},
        {"grabber_ip", 0, ip},    {"grabber_kuma", 0, kuma},
        {"grabber", 0, ip},       {"grabber", 1, dmx},     {"grabber", 2, kuma}, {"grabber", 3, nullptr},
        {"unknown", 0, nullptr},  {"element", -1, nullptr}, {"pivot", 0, nullptr},
    };
    for (const row& r : table)
        EXPECT_EQ(s.find_element(r.kind, r.n).raw(), r.found) << r.kind << " " << r.n;
}

TEST_F(KeystoneStage, DuplicateCopiesTheOneSelectedElementWithItsOwnKind)
{
    qel_keystone2& s = make_stage();
    std::vector<std::string> asked;
    // Records the message instead of opening a dialog, which would stop the test. The lambda
    // refers to the local asked, so the previous function must be put back before this test
    // returns.
    const qel_question_function previous = qel_set_question_function(
        [&asked](const std::string& message, const std::string& caption, long) {
            asked.push_back(caption + ": " + message);
            return wxID_OK;
        });
    s.clear_elements();
    s.add_element("Softedge");
    s.add_element("Keystone");
    s.duplicate_selected_element();
    s.selected_elements() = {s.elements()[0], s.elements()[1]};
    s.duplicate_selected_element();
    // The first call ran with nothing selected, the second with two elements selected. Both must
    // give a message and leave the list as it was.
    EXPECT_EQ(asked, (std::vector<std::string>{"Duplicate Element: Error: No element selected",
                                               "Duplicate Element: Error: More than one element selected"}));
    EXPECT_EQ(s.elements().size(), 2u);

    qel_keystone2element& edge = *s.elements()[0];
    // The element and one of its pivots are moved away from their starting values, so that a new
    // element of the same kind would not pass for a copy.
    edge.transX = 0.3f;
    edge.pivot_at(0, 0)->transX = -0.05f;
    s.selected_elements() = {s.elements()[0]};
    s.duplicate_selected_element();
    ASSERT_EQ(s.elements().size(), 3u);
    qel_keystone2element& copy = *s.elements()[2];
    EXPECT_NE(&copy, &edge);
    EXPECT_EQ(copy.get_kind(), 5u);
    EXPECT_NE(copy.get_spline(), nullptr);  // a soft edge keeps its ramp curve
    EXPECT_FLOAT_EQ(copy.transX, 0.3f);
    EXPECT_EQ(copy.get_pivots().size(), edge.get_pivots().size());
    EXPECT_FLOAT_EQ(copy.pivot_at(0, 0)->transX, -0.05f);

    // A grabber is never copied as a keystone element, which would paint
    // the mixed picture into the grab rectangle: a DMX grabber's copy is a
    // DMX grabber.
    qel_keystone2element* grabber = append(s, qel_kind_grabber_dmx);
    s.selected_elements() = {qel_ptr<qel_keystone2element>(grabber)};
    s.duplicate_selected_element();
    ASSERT_EQ(s.elements().size(), 5u);
    qel_keystone2element* grabber_copy = s.elements().back().raw();
    EXPECT_NE(grabber_copy, grabber);
    EXPECT_EQ(grabber_copy->get_kind(), static_cast<unsigned>(qel_kind_grabber_dmx));
    EXPECT_NE(dynamic_cast<qel_keystone2grabber_dmx*>(grabber_copy), nullptr);
    qel_set_question_function(previous);
}

TEST_F(KeystoneStage, RemovedElementLeavesTheListAtOnceAndGoesAtTheNextWidgetPass)
{
    qel_keystone2& s = make_stage();
    s.add_element("Keystone");
    // A qel_ptr does not keep the element alive but turns false once it is destroyed. That lets
    // the test tell removal from the list apart from the end of the object.
    qel_ptr<qel_keystone2element> first = s.elements()[0];
    // The other element is selected, not the one about to be removed. The removal empties the
    // selection all the same.
    s.selected_elements() = {s.elements()[1]};
    s.remove_element(first.raw());
    EXPECT_EQ(s.elements().size(), 1u);
    EXPECT_TRUE(s.selected_elements().empty());
    EXPECT_TRUE(first);  // not yet
    // Destruction waits for this pass, so code that still holds the element during the current
    // event does not lose it halfway.
    g_widgetreg->update_and_draw();
    EXPECT_FALSE(first);
    // The host's delete does the same; an element not in the list is left
    // alone but the selection still goes.
    s.selected_elements() = {s.elements()[0]};
    // Lives on the stack and belongs to the test, so the host must not free it.
    qel_keystone2element stray(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f, 2, 2, 0, 0.0f);
    qel_keystone_host()->delete_element(&stray);
    EXPECT_EQ(s.elements().size(), 1u);
    EXPECT_TRUE(s.selected_elements().empty());
}

// --- The frame -----------------------------------------------------------------

TEST_F(KeystoneStage, AnEmptyListRendersBlack)
{
    qel_keystone2& s = make_stage();
    s.clear_elements();
    // The picture is white, so black in the result cannot have come from it: with no element to
    // draw, the stage has to clear its frame.
    const std::vector<uint8_t> px = render(s, white_picture(64, 64));
    for (size_t i = 0; i < px.size(); i += 4)
        ASSERT_EQ((std::array<uint8_t, 3>{px[i], px[i + 1], px[i + 2]}), (std::array<uint8_t, 3>{0, 0, 0})) << i / 4;
}

TEST_F(KeystoneStage, TheDefaultStageReproducesThePicture)
{
    qel_keystone2& s = make_stage();
    // Bytes 0 and 1 give each column and row its own value (63 * 4 = 252 still fits a byte), so a
    // shift or a flip shows at once. The chequered third byte would turn grey if neighbouring
    // pixels were blended.
    const unsigned mixed = picture(64, 64, [](int x, int y, uint8_t* p) {
        p[0] = static_cast<uint8_t>(x * 4);
        p[1] = static_cast<uint8_t>(y * 4);
        p[2] = static_cast<uint8_t>((x + y) % 2 ? 200 : 50);
        p[3] = 255;
    });
    const std::vector<uint8_t> px = render(s, mixed);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t* p = at(px, x, y);
            // The frame is read back with its colour bytes in the opposite order to the picture,
            // hence 2, 1, 0. Pixel (10, 3) is written as 40, 12, 200 and read as 200, 12, 40.
            ASSERT_EQ((std::array<int, 3>{p[2], p[1], p[0]}),
                      (std::array<int, 3>{x * 4, y * 4, (x + y) % 2 ? 200 : 50}))
                << x << "," << y;
        }
}

TEST_F(KeystoneStage, ARenderSizeChangeRebuildsTheIntermediateTextureOnce)
{
    qel_keystone2& s = make_stage();
    const unsigned mixed = white_picture(64, 64);
    render(s, mixed);
    render(s, mixed);
    // Two frames of the same size cost one rebuild, the one for the first frame.
    EXPECT_EQ(s.intermediate_rebuilds(), 1);
    render_w = 48;
    render_h = 32;
    render(s, mixed);
    const std::vector<uint8_t> px = render(s, mixed);
    // Two more frames, but one change of size, so the count goes up by one and not by two.
    EXPECT_EQ(s.intermediate_rebuilds(), 2);
    // Asks GL for the size of the texture itself, so the test does not depend on what the stage
    // believes it to be.
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_RECTANGLE, s.intermediate_texture());
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_HEIGHT, &h);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 32);
    // The mask keeps its own size until it is reset, and still covers the
    // whole output: the picture stays white at the far corner.
    EXPECT_EQ(s.mask().get_width(), 64);
    EXPECT_EQ(at(px, 47, 31)[1], 255);
}

TEST_F(KeystoneStage, ABlackMaskSquareBlanksExactlyThatSquare)
{
    qel_keystone2& s = make_stage();
    // The offsets below use 64 as the length of a row; with another width they would hit the wrong
    // pixels.
    ASSERT_EQ(s.mask().get_width(), 64);
    std::vector<uint8_t>& mask = s.mask().pixels();
    for (int y = 20; y < 30; ++y)
        for (int x = 10; x < 26; ++x) {
            // Four bytes a pixel, row by row: pixel (10, 20) starts at (20 * 64 + 10) * 4 = 5160.
            // The fourth byte is left as it is.
            uint8_t* p = &mask[(static_cast<size_t>(y) * 64 + x) * 4];
            p[0] = p[1] = p[2] = 0;
        }
    // Painting changes the copy in memory; the upload is what brings it to the texture the frame
    // is drawn with.
    s.mask().upload();
    const std::vector<uint8_t> px = render(s, white_picture(64, 64));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Rows 20 to 29 do not lie evenly about the middle, so a mask turned upside down would
            // blank rows 34 to 43 and fail here.
            const bool inside = x >= 10 && x < 26 && y >= 20 && y < 30;
            const uint8_t* p = at(px, x, y);
            ASSERT_EQ((std::array<int, 3>{p[0], p[1], p[2]}),
                      inside ? (std::array<int, 3>{0, 0, 0}) : (std::array<int, 3>{255, 255, 255}))
                << x << "," << y;
        }
}

TEST_F(KeystoneStage, MultisamplingIsCappedByTheDriverAndOnlySmoothsEdges)
{
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    ASSERT_GT(most, 1) << "the driver offers no multisampling";
    // No samples asked for. This stage gives the reference picture with hard edges.
    qel_keystone2& single = make_stage(0);
    EXPECT_EQ(single.multisample_count(), 0);
    auto slant = [](qel_keystone2& s) {
        // The top right corner pulled in: a slanted right edge.
        qel_keystone2element& e = *s.elements()[0];
        // A slanted edge is needed because upright and level edges that lie on pixel borders look
        // the same with and without multisampling.
        e.pivot_at(1, 1)->transX -= 0.3f;
    };
    slant(single);
    const unsigned mixed = picture(64, 64, [](int x, int, uint8_t* p) {
        p[0] = p[1] = p[2] = x < 32 ? 255 : 40;
        p[3] = 255;
    });
    const std::vector<uint8_t> plain = render(single, mixed);
    stage.reset();

    qel_keystone2& multi = make_stage(16);
    // Sixteen samples are asked for, and the driver's limit wins if it is lower: with a limit of 8
    // the stage must use 8. The configuration below has to hold the number in use, not the one
    // asked for.
    EXPECT_EQ(multi.multisample_count(), std::min(16, static_cast<int>(most)));
    {
        qel_configref config;
        EXPECT_EQ(config->get_int(qel_performance_settings::path, qel_performance_settings::keystone_samples_key, -1),
                  multi.multisample_count());
    }
    slant(multi);
    const std::vector<uint8_t> smooth = render(multi, mixed);

    // Pixels whose 3 x 3 neighbourhood is one colour in the plain picture
    // are the same in both; only pixels along an edge may differ, and some do.
    int edge_differences = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            bool flat = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // At the border the neighbour is held inside the picture, so an outermost
                    // pixel is compared with itself instead of reading past the buffer.
                    const int nx = std::clamp(x + dx, 0, 63), ny = std::clamp(y + dy, 0, 63);
                    flat = flat && std::equal(at(plain, x, y), at(plain, x, y) + 3, at(plain, nx, ny));
                }
            const bool same = std::equal(at(plain, x, y), at(plain, x, y) + 3, at(smooth, x, y));
            // The plain picture alone decides what is an edge. In a flat area a difference is an
            // error; along an edge it is what smoothing should do, so it is counted.
            if (flat)
                ASSERT_TRUE(same) << x << "," << y;
            else if (!same)
                ++edge_differences;
        }
    // Without this a stage that ignored the sample count would pass, as its two pictures would be
    // equal everywhere.
    EXPECT_GT(edge_differences, 0);
}

// The render output leaves the stage out only while the stage would copy the
// picture as it is; each change that makes the stage warp, tint, cut or
// smooth it must count, and putting it back exactly must count again.
TEST_F(KeystoneStage, PassesThePictureUnchangedOnlyAsStartedOrPutBack)
{
    struct change {
        const char* name;
        std::function<void(qel_keystone2&)> apply;
        bool unchanged;
    };
    // Picks a corner of the first element by its place in the pivot list. Corner 3 starts at (1,
    // 1), which is why setting it to exactly that below counts as putting it back.
    auto corner = [](qel_keystone2& s, int i) { return s.elements().front()->get_pivots()[static_cast<size_t>(i)]; };
    // Changes a single byte, the second one of pixel 10, and uploads it. So little paint already
    // has to count, and writing 255 restores the white mask.
    auto paint = [](qel_keystone2& s, uint8_t value) {
        s.mask().pixels()[4 * 10 + 1] = value;
        s.mask().upload();
    };
    const std::vector<change> changes = {
        {"as started", [](qel_keystone2&) {}, true},
        {"a corner moved", [&](qel_keystone2& s) { corner(s, 3)->set_position(0.9, 1.0); }, false},
        {"a corner moved and put back",
         [&](qel_keystone2& s) {
             corner(s, 3)->set_position(0.9, 1.0);
             corner(s, 3)->set_position(1.0, 1.0);
         },
         true},
        {"the element moved", [](qel_keystone2& s) { s.elements().front()->transX = 0.6f; }, false},
        {"a texture corner moved", [&](qel_keystone2& s) { corner(s, 0)->set_texcoord(0.1, 0.0); }, false},
        {"a corner tinted", [&](qel_keystone2& s) { corner(s, 2)->set_color(1.0f, 0.5f, 1.0f, 1.0f); }, false},
        {"a second element", [](qel_keystone2& s) { s.add_element("Keystone"); }, false},
        {"no element", [](qel_keystone2& s) { s.clear_elements(); }, false},
        {"a soft edge kind", [](qel_keystone2& s) { s.elements().front()->set_kind(qel_kind_beamer_first); }, false},
        {"a picture of its own", [](qel_keystone2& s) { s.elements().front()->source_picture = "logo.png"; }, false},
        {"the mask painted", [&](qel_keystone2& s) { paint(s, 0); }, false},
        {"the mask painted and painted white again",
         [&](qel_keystone2& s) {
             paint(s, 0);
             EXPECT_FALSE(s.passes_picture_unchanged());
             paint(s, 255);
         },
         true},
        {"the mask's surface moved",
         [](qel_keystone2& s) { s.mask().mask_element()->get_pivots()[0]->set_position(0.2, 0.0); }, false},
        {"the pen circle on the output",
         [](qel_keystone2& s) {
             s.mask_mode = true;
             s.pen_circle_on_output = true;
         },
         false},
    };
    for (const change& c : changes) {
        SCOPED_TRACE(c.name);
        // A new stage for each row, so that a change cannot carry over and hide what the next one
        // does.
        qel_keystone2& s = make_stage();
        c.apply(s);
        EXPECT_EQ(s.passes_picture_unchanged(), c.unchanged);
    }
    // Multisampling smooths edges: never left out.
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES_EXT, &most);
    // A driver that offers fewer than two samples cannot show this case, so it is skipped there
    // rather than failed.
    if (most >= 2) {
        EXPECT_FALSE(make_stage(2).passes_picture_unchanged());
    }
}

TEST_F(KeystoneStage, DmxGrabberFromTheMenuAsksItsTransferTypeAndLiesAroundPoint4)
{
    qel_keystone2& s = make_stage();
    int asked = 0;
    // Both questions are static hooks that stand in for dialogs. This one refers to the local
    // asked, so it has to be cleared before the test ends; that happens right after the one call
    // that needs it.
    qel_keystone2grabber_dmx::ask_sendtype = [&] {
        ++asked;
        return static_cast<int>(qel_keystone2grabber_dmx::send_artnet);
    };
    qel_keystone2grabber::ask_grab_size = [](int, int, int, int) { return qel_grab_size_answer{true, 4, 2}; };
    s.add_element("DMX Grabber");
    qel_keystone2grabber_dmx::ask_sendtype = nullptr;
    qel_keystone2grabber::ask_grab_size = nullptr;
    ASSERT_EQ(s.elements().size(), 2u);
    auto* g = dynamic_cast<qel_keystone2grabber_dmx*>(s.elements().back().raw());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_FLOAT_EQ(static_cast<float>(g->transX), 0.4f);
    EXPECT_FLOAT_EQ(static_cast<float>(g->transY), 0.4f);
    // The answer given by the hook, send_artnet, has arrived in the new grabber.
    EXPECT_EQ(g->dmx_sendtype, 1);
    int w = 0, h = 0;
    g->grab_size(w, h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    // A keystone file keeps it: saved, loaded, it is a DMX grabber again.
    const std::string file = (std::filesystem::current_path() / "dmx.qelkeystone2").string();
    ASSERT_TRUE(s.save_file(file));
    // Emptied before loading, so the two elements found afterwards must come from the file: the
    // one the stage started with and the grabber.
    s.clear_elements();
    ASSERT_TRUE(s.load_file(file));
    ASSERT_EQ(s.elements().size(), 2u);
    // Fetched again because the old pointer belongs to the element that was cleared.
    g = dynamic_cast<qel_keystone2grabber_dmx*>(s.elements().back().raw());
    ASSERT_NE(g, nullptr);
    g->grab_size(w, h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
}

TEST_F(KeystoneStage, KumaGrabberFromTheMenuOpensItsSettingsAndAFileKeepsIt)
{
    {
        // A server address where nothing listens: the link closes at once.
        qel_configref config;
        // Written before the stage and the grabber are made, so the settings are in place by the
        // time a link is opened.
        config->set_string("/io/kuma", "server_host", qel_test_loopback_address());
        config->set_int("/io/kuma", "server_port", 1);
    }
    qel_keystone2& s = make_stage();
    int asked = 0;
    // The hook gets the values the dialog would show and fills in the ones entered; true accepts
    // them. Handing them back unchanged tests the defaults, which is where 100 by 18 below comes
    // from.
    qel_keystone2grabber_kuma::ask_settings = [&](const qel_grabber_settings& shown, qel_grabber_settings& entered) {
        ++asked;
        entered = shown;  // the dialog's own defaults: 100 x 18 over the whole output
        return true;
    };
    s.add_element("KUMA Grabber");
    qel_keystone2grabber_kuma::ask_settings = nullptr;
    ASSERT_EQ(s.elements().size(), 2u);
    auto* g = dynamic_cast<qel_keystone2grabber_kuma*>(s.elements().back().raw());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(g->get_kind(), static_cast<unsigned>(qel_kind_grabber_kuma));
    EXPECT_FLOAT_EQ(static_cast<float>(g->transX), 0.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(g->transY), 0.5f);
    int w = 0, h = 0;
    g->grab_size(w, h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 18);
    const std::string file = (std::filesystem::current_path() / "kuma.qelkeystone2").string();
    ASSERT_TRUE(s.save_file(file));
    s.clear_elements();
    ASSERT_TRUE(s.load_file(file));
    ASSERT_EQ(s.elements().size(), 2u);
    // The cast checks the class and not merely the kind: loading has to build a real KUMA grabber,
    // with the grab size it was saved with.
    g = dynamic_cast<qel_keystone2grabber_kuma*>(s.elements().back().raw());
    ASSERT_NE(g, nullptr);
    g->grab_size(w, h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 18);
    EXPECT_EQ(asked, 1);  // a load asks nothing
}
