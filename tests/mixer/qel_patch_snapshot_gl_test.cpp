// What a patch keeps and how it is handled: its element saved and loaded
// byte for byte, the thumbnail stored as a JPEG and read back (and what
// picture data is refused), numbering, copied settings, and where a
// released patch goes.
#include "qel_patch_fixture.h"

#include "core/qel_base64.h"
#include "support/qel_test_log.h"
#include "widgets/qel_control_links.h"

#include <FreeImage.h>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <tinyxml.h>

namespace {
// Stream printing leaves out indentation and line breaks, so two elements can be compared as plain
// strings.
std::string print(const TiXmlElement& e)
{
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    e.Accept(&printer);
    return printer.Str();
}

// Returns a copy, since the document that owns the root ends here. Text that does not parse is
// reported as a failure and gives an element named "none", so the caller goes on without a null
// pointer.
TiXmlElement parse(const std::string& text)
{
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    EXPECT_TRUE(doc.RootElement()) << text;
    return doc.RootElement() ? *doc.RootElement() : TiXmlElement("none");
}

// The root element is what store_settings needs: the patch's element is added as its child, which
// the tests reach through RootElement()->FirstChildElement().
TiXmlDocument set_document()
{
    TiXmlDocument doc;
    doc.InsertEndChild(TiXmlElement("QelvarothSet_V2_0"));
    return doc;
}

// Left half red, right half blue, a green bar along the bottom.
qel_rgb_picture test_picture()
{
    qel_rgb_picture p;
    p.width = qel_patch::preview_width;
    p.height = qel_patch::preview_height;
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            uint8_t* px = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
            // Rows run bottom up, so y below 16 is the bar along the lower edge. Three regions of
            // different colour show both a mirrored or upturned picture and exchanged channels.
            const bool bottom = y < 16;
            px[0] = bottom ? 20 : x < 128 ? 230 : 20;
            px[1] = bottom ? 230 : 20;
            px[2] = bottom ? 20 : x < 128 ? 20 : 230;
        }
    return p;
}

// The same indexing as in test_picture, row 0 at the bottom. Nothing checks the range: x and y
// must lie inside the picture.
std::array<int, 3> at(const qel_rgb_picture& p, int x, int y)
{
    const uint8_t* px = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
    return {px[0], px[1], px[2]};
}

// The tolerance of 24 per channel leaves room for JPEG loss and is far below the 210 between the
// picture's strong and weak values. The argument is evaluated once, into g_. One with commas
// inside braces needs its own parentheses, or the preprocessor splits it.
#define EXPECT_RGB_NEAR(got, r, g, b, what)                     \
    do {                                                        \
        const std::array<int, 3> g_ = (got);                    \
        EXPECT_NEAR(g_[0], r, 24) << what << " red";            \
        EXPECT_NEAR(g_[1], g, 24) << what << " green";          \
        EXPECT_NEAR(g_[2], b, 24) << what << " blue";           \
    } while (0)

// A picture of the size and bits per pixel, as a file of the format in
// base64.
std::string encoded_picture(int w, int h, int bpp, FREE_IMAGE_FORMAT format)
{
    FIBITMAP* b = FreeImage_Allocate(w, h, bpp);
    // Fills whole scan lines by pitch, so every channel, an alpha channel too, and the row padding
    // hold 0x80. A 24-bit picture is therefore plain grey, 128 in each channel.
    for (int y = 0; y < h; ++y)
        std::memset(FreeImage_GetScanLine(b, y), 0x80, FreeImage_GetPitch(b));
    FIMEMORY* m = FreeImage_OpenMemory();
    FreeImage_SaveToMemory(format, b, m, 0);
    BYTE* data = nullptr;
    DWORD size = 0;
    // The pointer leads into the memory stream's own buffer, so the bytes are encoded before the
    // stream is closed.
    FreeImage_AcquireMemory(m, &data, &size);
    std::string text = base64Encode(data, size);
    FreeImage_CloseMemory(m);
    FreeImage_Unload(b);
    return text;
}

// A drag of the patch from press to release.
void press_drag_release(qel_patch& p)
{
    // Events are handed straight to the patch, without a pick. Where the patch lands is therefore
    // decided by g_widgetreg->drop_target, which the caller sets first.
    qel_mouse_event e;
    for (int kind : {qel_mouse_press, qel_mouse_drag, qel_mouse_release}) {
        e.kind = kind;
        p.handle_mouse_event(e);
    }
}

// A stand-in drop target of any type.
class drop_target : public qel_widget {
public:
    explicit drop_target(int type) : type_(type) {}
    int get_type() override { return type_; }

private:
    int type_;
};
}

using PatchSnapshot = patch_gl_test;

TEST_F(PatchSnapshot, TheElementComesBackByteForByteAndASecondSaveKeepsOnePreviewPic)
{
    // Mode 1 is used because a patch starts on mode 0: a mode that was not loaded would otherwise
    // go unnoticed.
    const std::vector<std::string>& modes = g_trackmanager->wipe_mode_names();
    ASSERT_GE(modes.size(), 2u);
    const std::string stored = "<QelvarothPatch_V2_0 fade_in_mode=\"" + modes[1] +
                               "\" fade_in_time=\"1500\" keep_running=\"1\" title=\"Intro &amp; more\">"
                               "<Track><Clip movie=\"a.mov\" /><PreviewPic data=\"" +
                               qel_patch::thumbnail_text(test_picture()) + "\" /></Track><Track /></QelvarothPatch_V2_0>";
    qel_patch& p = new_patch();
    p.load(parse(stored));
    EXPECT_EQ(p.get_fade_in_mode(), modes[1]);
    EXPECT_EQ(p.get_fade_in_time(), 1500);
    EXPECT_TRUE(p.keeps_running());
    EXPECT_EQ(p.title.get_text(), "Intro & more");
    TiXmlDocument doc = set_document();
    p.store_settings(doc);
    const TiXmlElement* saved = doc.RootElement()->FirstChildElement();
    ASSERT_TRUE(saved);
    // Both sides pass through print, so the spelling of the literal above does not matter, but the
    // order of attributes and children does. The second, empty Track must also come back without a
    // picture of its own.
    EXPECT_EQ(print(*saved), print(parse(stored)));

    // A fresh patch with one stored track gets one picture, and keeps it.
    qel_patch& fresh = new_patch();
    // Two tracks without a picture: the first save has to supply one, and the save after the
    // renaming must not add another.
    fresh.add_element(TiXmlElement("Track"));
    fresh.add_element(TiXmlElement("Track"));
    TiXmlDocument first = set_document(), second = set_document();
    fresh.store_settings(first);
    fresh.title.set_text("renamed");
    fresh.store_settings(second);
    const TiXmlElement* again = second.RootElement()->FirstChildElement();
    int pictures = 0;
    // Walks on over the siblings of the patch's element, so pictures in a second element written
    // to the set would be counted too.
    for (const TiXmlNode* n = again; n; n = n->NextSibling())
        for (const TiXmlElement* t = n->FirstChildElement("Track"); t; t = t->NextSiblingElement("Track"))
            for (const TiXmlElement* pic = t->FirstChildElement("PreviewPic"); pic;
                 pic = pic->NextSiblingElement("PreviewPic"))
                ++pictures;
    EXPECT_EQ(pictures, 1) << "only the first track holds the picture, once";
    EXPECT_STREQ(again->Attribute("title"), "renamed");
    // Nothing goes into a document without a set element.
    TiXmlDocument empty;
    // Without a root element there is nowhere to put the patch, and store_settings must leave the
    // document empty instead of making a root.
    fresh.store_settings(empty);
    EXPECT_FALSE(empty.FirstChild());
}

TEST_F(PatchSnapshot, TheThumbnailSurvivesStoreAndLoadWithItsTrueColoursWhileTheFileHasRedAndBlueExchanged)
{
    qel_patch& p = new_patch();
    // The picture is written before the patch has any track. It is kept with the patch and reaches
    // the element when the settings are stored, inside the first Track.
    p.write_thumbnail(test_picture());
    p.add_element(TiXmlElement("Track"));
    TiXmlDocument doc = set_document();
    p.store_settings(doc);
    const TiXmlElement* pic = doc.RootElement()->FirstChildElement()->FirstChildElement("Track")->FirstChildElement(
        "PreviewPic");
    ASSERT_TRUE(pic && pic->Attribute("data"));
    const std::string data = pic->Attribute("data");

    // The file itself: the left half reads blue (stored sets rely on it).
    const std::optional<std::string> jpeg = base64Decode(data);
    ASSERT_TRUE(jpeg);
    // OpenMemory wraps the decoded bytes without copying them, so jpeg must live until
    // CloseMemory. The const_cast is there because the function takes a plain BYTE pointer.
    FIMEMORY* m = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(jpeg->data())),
                                       static_cast<DWORD>(jpeg->size()));
    EXPECT_EQ(FreeImage_GetFileTypeFromMemory(m, 0), FIF_JPEG);
    FIBITMAP* file = FreeImage_LoadFromMemory(FIF_JPEG, m, 0);
    ASSERT_TRUE(file);
    RGBQUAD c{};
    // Column 64 is in the left half and row 64 above the green bar. The picture has 230, 20, 20
    // there, so the file must read 20, 20, 230.
    FreeImage_GetPixelColor(file, 64, 64, &c);
    EXPECT_RGB_NEAR((std::array<int, 3>{c.rgbRed, c.rgbGreen, c.rgbBlue}), 20, 20, 230, "left half in the file");
    FreeImage_Unload(file);
    FreeImage_CloseMemory(m);

    qel_patch& loaded = new_patch();
    // Reading exchanges red and blue a second time, which is why the colours below are those of
    // test_picture again.
    loaded.load(*doc.RootElement()->FirstChildElement());
    const qel_rgb_picture back = loaded.read_thumbnail();
    ASSERT_EQ(back.width, 256);
    EXPECT_RGB_NEAR(at(back, 64, 64), 230, 20, 20, "left half");
    EXPECT_RGB_NEAR(at(back, 192, 64), 20, 20, 230, "right half");
    // Column 128 is where red meets blue, but the bar is green on both sides. Row 4 is green only
    // if the rows kept their order.
    EXPECT_RGB_NEAR(at(back, 128, 4), 20, 230, 20, "bottom bar (rows stay bottom up)");

    // The same data broken into lines of whole four-character groups.
    std::string lines;
    // Pieces of 64 characters are 16 whole groups. The separators take turns: newline, tab and
    // space after the piece at 0, carriage return and newline after the piece at 64, and so on, so
    // four kinds of white space are met.
    for (size_t i = 0; i < data.size(); i += 64)
        lines += data.substr(i, 64) + (i % 128 ? "\r\n" : "\n\t ");
    const std::optional<qel_rgb_picture> whole = qel_patch::thumbnail_from_text(data);
    const std::optional<qel_rgb_picture> broken = qel_patch::thumbnail_from_text(lines);
    ASSERT_TRUE(whole && broken);
    EXPECT_EQ(broken->rgb, whole->rgb);
}

TEST_F(PatchSnapshot, PictureDataIsDecodedStrictlyAndCutToTheThumbnail)
{
    struct data_case {
        const char* what;
        std::string text;
        int width;  // 0: refused
        int height;
    };
    // Each refused text gets past an earlier check to reach a later one. "@@@@AAAA" has a whole
    // number of groups but wrong characters; " A" spoils a good JPEG with a piece of one
    // character; "hello, world" is proper base64 of 12 bytes but no picture; four characters of a
    // JPEG give three bytes, a beginning with nothing to decode. The last two cases are accepted:
    // 100 by 50 keeps its size, 600 by 300 comes back as 256 by 128.
    const data_case cases[] = {
        {"empty", "", 0, 0},
        {"outside the alphabet", "@@@@AAAA", 0, 0},
        {"one piece is not base64", encoded_picture(8, 8, 24, FIF_JPEG) + " A", 0, 0},
        {"not a picture", base64Encode(reinterpret_cast<const unsigned char*>("hello, world"), 12), 0, 0},
        {"32-bit PNG", encoded_picture(8, 8, 32, FIF_PNG), 0, 0},
        {"grey JPEG", encoded_picture(8, 8, 8, FIF_JPEG), 0, 0},
        // Only JPEG is ever written: a picture of another format is refused
        // before the picture library's reader for it runs.
        {"24-bit PNG", encoded_picture(8, 4, 24, FIF_PNG), 0, 0},
        {"24-bit BMP", encoded_picture(8, 4, 24, FIF_BMP), 0, 0},
        {"24-bit TIFF", encoded_picture(8, 4, 24, FIF_TIFF), 0, 0},
        {"a JPEG's first bytes only", encoded_picture(8, 4, 24, FIF_JPEG).substr(0, 4), 0, 0},
        {"small JPEG", encoded_picture(100, 50, 24, FIF_JPEG), 100, 50},
        {"large JPEG", encoded_picture(600, 300, 24, FIF_JPEG), 256, 128},
    };
    for (const data_case& k : cases) {
        const std::optional<qel_rgb_picture> p = qel_patch::thumbnail_from_text(k.text);
        if (k.width == 0) {
            EXPECT_FALSE(p) << k.what;
            continue;
        }
        ASSERT_TRUE(p) << k.what;
        EXPECT_EQ(p->width, k.width) << k.what;
        EXPECT_EQ(p->height, k.height) << k.what;
        EXPECT_EQ(p->rgb.size(), static_cast<size_t>(k.width) * k.height * 3) << k.what;
    }

    // A small picture changes only its corner of the thumbnail.
    qel_patch& p = new_patch();
    p.write_thumbnail(test_picture());
    // This size was accepted in the table above, so the optional holds a picture. It covers
    // columns 0 to 99 and rows 0 to 49, counted from the bottom left.
    p.write_thumbnail(*qel_patch::thumbnail_from_text(encoded_picture(100, 50, 24, FIF_JPEG)));
    const qel_rgb_picture back = p.read_thumbnail();
    EXPECT_RGB_NEAR(at(back, 50, 25), 128, 128, 128, "inside the small picture");
    // Column 200, row 100 lies beyond the small picture, so the blue right half of the first
    // picture must still be there.
    EXPECT_RGB_NEAR(at(back, 200, 100), 20, 20, 230, "outside it");
}

TEST_F(PatchSnapshot, LoadedSettingsTakeOnlyWhatTheyHold)
{
    const std::vector<std::string>& modes = g_trackmanager->wipe_mode_names();
    ASSERT_GE(modes.size(), 2u);
    // The field named attributes holds only the description shown on failure. The attributes that
    // are really loaded are the first string of each pair below.
    struct settings_case {
        const char* attributes;
        int time;
        int mode;
        bool keep;
        const char* title;
    };
    // Before each load: 2000 ms, mode 0, off, title "t".
    const std::string mode1 = "fade_in_mode=\"" + modes[1] + "\" ";
    // Time and mode are taken together or not at all: either one alone leaves 2000 and mode 0. For
    // keep_running any number but 0 turns it on, and a word changes nothing. An empty title is
    // still a title and replaces "t".
    const std::vector<std::pair<std::string, settings_case>> cases = {
        {"fade_in_time=\"700\"", {"time without mode", 2000, 0, false, "t"}},
        {mode1, {"mode without time", 2000, 0, false, "t"}},
        {mode1 + "fade_in_time=\"700\"", {"both", 700, 1, false, "t"}},
        {"fade_in_mode=\"no such mode\" fade_in_time=\"x\"", {"neither reads", 2000, 0, false, "t"}},
        {"keep_running=\"0\"", {"keep 0", 2000, 0, false, "t"}},
        {"keep_running=\"1\"", {"keep 1", 2000, 0, true, "t"}},
        {"keep_running=\"7\"", {"keep 7", 2000, 0, true, "t"}},
        {"keep_running=\"on\"", {"keep not a number", 2000, 0, false, "t"}},
        {"title=\"\"", {"empty title", 2000, 0, false, ""}},
    };
    for (const auto& [attributes, k] : cases) {
        qel_patch& p = new_patch();
        // Time and title are set by hand so that an untouched value can be told from a loaded one;
        // mode 0 and keep running off are what a new patch starts with.
        p.fade_in_time.set_int(2000);
        p.title.set_text("t");
        p.load(parse("<QelvarothPatch_V2_0 " + attributes + " />"));
        EXPECT_EQ(p.get_fade_in_time(), k.time) << k.attributes;
        EXPECT_EQ(p.fade_in_mode_choice.get_selection(), k.mode) << k.attributes;
        EXPECT_EQ(p.keeps_running(), k.keep) << k.attributes;
        EXPECT_EQ(p.title.get_text(), k.title) << k.attributes;
    }

    // Copying settings takes all four.
    qel_patch& from = new_patch();
    // All four values differ from those of a new patch, so a setting left out of the copy shows.
    from.load(parse("<QelvarothPatch_V2_0 " + mode1 + "fade_in_time=\"4250\" keep_running=\"1\" title=\"B\" />"));
    qel_patch& to = new_patch();
    to.copy_settings_from(from);
    EXPECT_EQ(to.title.get_text(), "B");
    EXPECT_EQ(to.fade_in_mode_choice.get_selection(), 1);
    EXPECT_EQ(to.get_fade_in_time(), 4250);
    EXPECT_TRUE(to.keeps_running());
}

TEST_F(PatchSnapshot, NumbersShowAsTitlesUnlessTheTitleIsText)
{
    // A title gives way to the number when it is empty or reads as a whole number, sign included.
    // "12a" and a lone "-" do not, so they stay as text.
    const struct {
        const char* title;
        int number;
        const char* shown;
    } cases[] = {
        {"", 3, "3"}, {"12", 4, "4"}, {"-1", 0, "0"}, {"Intro", 5, "Intro"}, {"12a", 6, "12a"}, {"-", 7, "-"},
    };
    for (const auto& k : cases) {
        qel_patch& p = new_patch();
        // The number of a patch that has not been given one yet.
        EXPECT_EQ(p.get_number(), -33);
        p.title.set_text(k.title);
        // The title has to be set first, because set_number looks at the title it finds. The
        // number itself is taken in all cases, even where the title stays.
        p.set_number(k.number);
        EXPECT_EQ(p.get_number(), k.number);
        EXPECT_EQ(p.title.get_text(), k.shown) << "title \"" << k.title << "\"";
    }
}

TEST_F(PatchSnapshot, AReleasedPatchGoesWhereItIsDropped)
{
    make_tracks(2);
    // Index 1 is active while the track dropped on is index 0. A load onto the active track and
    // one onto the track under the mouse thus end in different places.
    g_trackmanager->set_active_track(1);
    qel_track& second = track(1);
    std::vector<std::pair<qel_widget*, qel_widget*>> facet_links;
    // The linker is a global, and its replacement refers to a local vector, so it must be put back
    // before the test returns. That is why the checks in between are EXPECTs: a failed ASSERT
    // would return early and leave it in place.
    const qel_link_maker saved_linker = qel_facet_linker;
    qel_facet_linker = [&](const qel_ptr<qel_widget>& facet, const qel_ptr<qel_widget>& control) {
        facet_links.emplace_back(facet.raw(), control.raw());
    };

    struct drop_case {
        int type;
        const char* what;
        int loaded_on;          // track index that takes the patch, -1 none
        bool on_title = false;  // another patch: over its title
    };
    const drop_case cases[] = {
        {qel_type_linksunten, "deletion area", -1}, {qel_type_layermanager, "layer manager", 1},
        {qel_type_editor, "editor", 1},             {qel_type_patch, "another patch", -1},
        {qel_type_track, "track 1", 0},             {qel_type_mapfacet, "map facet", -1},
        {qel_type_button, "a button", -1},          {qel_type_patch, "another patch's title", -1, true},
    };
    for (const drop_case& k : cases) {
        // Layers loaded by an earlier case would otherwise be counted for this one. The patches
        // themselves stay in the fixture until TearDown, so recorded pointers remain valid.
        for (int t = 0; t < 2; ++t)
            track(t).release_all_layers();
        current.clear();
        moves.clear();
        deleted.clear();
        facet_links.clear();
        qel_patch& p = new_patch();
        // Closed and at rest, the state in which a click would start the opening. A velocity still
        // 0 after the release shows that the drop was not taken for a click.
        p.open_position = 0.0f;
        p.open_velocity = 0.0f;
        p.add_element(stored_track(0, 5, ""));
        std::unique_ptr<drop_target> stand_in;
        // Track 1 is the target of the qel_type_track case; the branches below replace it for the
        // other types.
        qel_widget* target = &track(0);
        qel_patch* other = nullptr;
        if (k.type == qel_type_patch) {
            other = &new_patch();
            // The title is a widget of its own, yet a drop on it must count as a drop on its
            // patch: the recorded move names other, not the title.
            target = k.on_title ? static_cast<qel_widget*>(&other->title) : other;
        } else if (k.type != qel_type_track) {
            stand_in = std::make_unique<drop_target>(k.type);
            target = stand_in.get();
        }
        // No mouse routing runs here, so the test sets by hand what a real drag would leave: the
        // patch held and the widget under the mouse.
        g_widgetreg->grabbed = qel_ptr<qel_widget>(static_cast<qel_widget*>(&p));
        g_widgetreg->drop_target = qel_ptr<qel_widget>(target);
        press_drag_release(p);

        EXPECT_EQ(p.open_velocity, 0.0f) << k.what << ": a drop is no click";
        EXPECT_EQ(deleted, (k.type == qel_type_linksunten ? std::vector<qel_patch*>{&p} : std::vector<qel_patch*>{}))
            << k.what;
        EXPECT_EQ(moves.size(), k.type == qel_type_patch ? 1u : 0u) << k.what;
        if (k.type == qel_type_patch && moves.size() == 1) {
            EXPECT_EQ(moves[0], std::make_pair(&p, other)) << k.what;
        }
        EXPECT_EQ(facet_links.size(), k.type == qel_type_mapfacet ? 1u : 0u) << k.what;
        if (k.type == qel_type_mapfacet) {
            // The facet comes first and the patch second, as the control it is linked to.
            EXPECT_EQ(facet_links[0], std::make_pair(target, static_cast<qel_widget*>(&p)));
        }
        for (int t = 0; t < 2; ++t)
            EXPECT_EQ(occupied(track(t)), (t == k.loaded_on ? std::vector<int>{0} : std::vector<int>{}))
                << k.what << ": track " << t + 1;
        if (k.loaded_on >= 0) {
            EXPECT_EQ(current, std::vector<qel_patch*>{&p}) << k.what;
            EXPECT_FALSE(g_widgetreg->grabbed) << k.what << ": the drag ends";
            EXPECT_FALSE(g_widgetreg->drop_target) << k.what;
        }
        // Cleared for the cases that load nothing as well, before stand_in ends with this pass of
        // the loop.
        g_widgetreg->grabbed = nullptr;
        g_widgetreg->drop_target = nullptr;
    }
    EXPECT_EQ(g_trackmanager->get_active_track().raw(), &second) << "a drop on a track does not activate it";
    qel_facet_linker = saved_linker;
}

TEST_F(PatchSnapshot, AReleaseOverItsOwnFaceTogglesTheAnimationAndItsButtonsPlayAndDelete)
{
    make_tracks(2);
    qel_patch& p = new_patch();
    // Slot 2 this time, so that a load by the play button can be told from one that merely fills
    // the first slot.
    p.add_element(stored_track(2, 9, ""));
    p.open_position = 0.0f;
    p.open_velocity = 0.0f;
    // Dragged about and let go over itself (or its title): a click.
    for (qel_widget* own : {static_cast<qel_widget*>(&p), static_cast<qel_widget*>(&p.title)}) {
        g_widgetreg->drop_target = qel_ptr<qel_widget>(own);
        press_drag_release(p);
        EXPECT_EQ(p.open_velocity, p.open_position == 0.0f ? 1.0f : -1.0f);
        // Stands in for the animation, which needs drawn frames. The first pass opens from 0 with
        // velocity 1; the second, over the title, starts at 1 and closes with -1.
        p.open_position = p.open_position == 0.0f ? 1.0f : 0.0f;
        p.open_velocity = 0.0f;
    }
    g_widgetreg->drop_target = nullptr;
    // Mid-way nothing changes.
    p.open_position = 0.5f;
    // At 0.5 and without velocity the patch is neither open nor closed, so a release has no
    // direction to start in.
    qel_mouse_event release;
    release.kind = qel_mouse_release;
    p.handle_mouse_event(release);
    EXPECT_EQ(p.open_velocity, 0.0f);

    // The title passes its clicks on as the patch's.
    p.open_position = 0.0f;
    // A child reports its own number first and the kind of mouse event as the fourth value, a
    // float like the two before it.
    p.on_child_changed({qel_patch::report_title, 0.0f, 0.0f, static_cast<float>(qel_mouse_press)});
    p.on_child_changed({qel_patch::report_title, 0.0f, 0.0f, static_cast<float>(qel_mouse_release)});
    EXPECT_EQ(p.open_velocity, 1.0f);

    // Play loads onto the active track; a press alone does nothing.
    g_trackmanager->set_active_track(1);
    // Play acts on the release. The layer then appears in slot 2 of the active track, index 1, and
    // the other track stays empty.
    p.on_child_changed({qel_patch::report_play, 0.0f, 0.0f, static_cast<float>(qel_mouse_press)});
    EXPECT_TRUE(occupied(track(1)).empty());
    p.on_child_changed({qel_patch::report_play, 0.0f, 0.0f, static_cast<float>(qel_mouse_release)});
    EXPECT_EQ(occupied(track(1)), std::vector<int>{2});
    EXPECT_TRUE(occupied(track(0)).empty());
    p.on_child_changed({qel_patch::report_delete, 0.0f, 0.0f, static_cast<float>(qel_mouse_release)});
    // The fixture's hook only records the request, so p still exists here and can be compared.
    EXPECT_EQ(deleted, std::vector<qel_patch*>{&p});
}

TEST_F(PatchSnapshot, OpeningMediaOpensTheMovieOfEveryStoredClipOnEveryTrack)
{
    for (const char* name : {"first.png", "second.png"}) {
        // The files are written under the same relative names that the stored clips carry, so
        // opening a movie finds a real picture.
        FIBITMAP* b = FreeImage_Allocate(8, 8, 24);
        ASSERT_TRUE(FreeImage_Save(FIF_PNG, b, name, 0));
        FreeImage_Unload(b);
    }
    qel_patch& p = new_patch();
    p.add_element(stored_track(0, 1, "first.png"));
    p.add_element(stored_track(1, 2, "second.png"));
    // An empty name leaves out the movie attribute altogether: a clip with nothing to open, hence
    // two new media from three tracks.
    p.add_element(stored_track(2, 3, ""));
    // Counted as a difference, so media the manager already holds does not matter.
    const size_t before = manager->media_count();
    p.open_media();
    std::vector<std::string> opened;
    // Compares the part after the last slash, since the manager may store a longer path. Without a
    // slash npos + 1 wraps to 0 and the whole name is taken.
    for (qel_cached_media* m : manager->media_snapshot())
        opened.push_back(m->media_file.substr(m->media_file.find_last_of('/') + 1));
    EXPECT_EQ(manager->media_count(), before + 2);
    EXPECT_NE(std::find(opened.begin(), opened.end(), "first.png"), opened.end());
    EXPECT_NE(std::find(opened.begin(), opened.end(), "second.png"), opened.end());
}
