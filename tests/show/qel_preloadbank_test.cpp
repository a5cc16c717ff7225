// The preload bank: its places and grid, import, clear, the shutdown save of
// the default preload, and preload files (golden text, read back, smaller
// banks, damaged files).
#include "show/qel_preload_fixture.h"

#include "core/qel_helpers.h"
#include "core/qel_xml.h"
#include "media/qel_compress_entry.h"
#include "media/qel_media_globals.h"
#include "widgets/qel_widget_hooks.h"
#include "widgets/qel_pick.h"
#include "support/qel_test_log.h"
#include "support/qel_test_size_limit.h"
#include "support/qel_test_pick.h"

#include <tinyxml.h>

#include <algorithm>
#include <array>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void replace_all(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

class PreloadBank : public preload_test {
protected:
    std::string path(const std::string& name) { return (dir.path() / name).string(); }
    int reports() { return settings().get_int("/stability/", "allerrcount", 0); }
    // Which places (numbers from 1) hold media whose file name contains the
    // text.
    std::vector<int> filled(qel_preloadbank& b)
    {
        std::vector<int> out;
        for (size_t i = 0; i < b.place_count(); ++i)
            if (b.clip(static_cast<int>(i))->get_media())
                out.push_back(static_cast<int>(i) + 1);
        return out;
    }
};
}  // namespace

TEST_F(PreloadBank, PlacesAreNumberedFromOneAndTheScrollbarFollowsTheGridShape)
{
    // The editor's bank: the defaults.
    EXPECT_EQ(bank().place_count(), 15u);
    EXPECT_EQ(bank().rows(), 5);
    EXPECT_EQ(bank().columns(), 3);
    for (int n = 1; n <= 15; ++n)
        EXPECT_EQ(clip(n).get_place_number(), static_cast<unsigned>(n));
    EXPECT_EQ(bank().clip(15), nullptr);
    EXPECT_EQ(bank().clip(-1), nullptr);

    const struct {
        int rows, cols;
        size_t places;
        bool scrollbar;
    } shapes[] = {{5, 3, 15, true}, {2, 3, 6, false}, {3, 3, 9, true}, {4, 1, 4, false}, {0, 3, 0, false}};
    for (const auto& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.rows << " x " << s.cols);
        qel_preloadbank b;
        b.build_places(s.rows, s.cols);
        b.set_bbox(0.0f, 0.0f, 1.0f, 1.0f);
        EXPECT_EQ(b.place_count(), s.places);
        const qel_preload_layout l = b.layout(1.0f);
        EXPECT_EQ(l.scrollbar, s.scrollbar);
        EXPECT_EQ(l.cells.size(), s.places);
        if (s.places > 0) {
            // The button of a place is as large as its clip.
            EXPECT_FLOAT_EQ(b.place(0)->place_button().get_width(), b.clip(0)->get_width());
            EXPECT_FLOAT_EQ(b.place(0)->place_button().get_height(), b.clip(0)->get_height());
        }
    }
}

TEST_F(PreloadBank, TheGridRunsThreeToARowAndScrollsByTheExtraRows)
{
    bank().set_bbox(0.0f, 0.0f, 1.0f, 1.0f);
    bank().scrollbar().set_value(1.0f);
    const qel_preload_layout top = bank().layout(1.0f);
    ASSERT_EQ(top.cells.size(), 15u);
    const float g = top.gap, u = top.pitch, v = top.row_pitch;
    const float h = bank().place(0)->get_place_height();
    // The first row's top edge a gap below the bank's top.
    EXPECT_FLOAT_EQ(top.cells[0].y + h, -g);
    for (size_t i = 0; i < 15; ++i) {
        EXPECT_NEAR(top.cells[i].x, g + static_cast<float>(i % 3) * u, 1e-5) << i;
        EXPECT_NEAR(top.cells[i].y, top.cells[0].y - static_cast<float>(i / 3) * v, 1e-5) << i;
    }
    bank().scrollbar().set_value(0.0f);
    const qel_preload_layout bottom = bank().layout(1.0f);
    EXPECT_FLOAT_EQ(bottom.cells[0].y - top.cells[0].y, 2.0f * v);  // 5 rows - 3 columns
}

TEST_F(PreloadBank, AnOpenPlaceLeavesTheGridAndHidesTheScrollbar)
{
    bank().set_bbox(0.0f, 0.0f, 1.0f, 1.0f);
    const qel_preload_layout closed = bank().layout(1.0f);
    bank().place(4)->on_child_changed({0.0f, 0.0f, 0.0f, 1.0f});  // place 5 clicked
    const qel_preload_layout open = bank().layout(1.0f);
    EXPECT_EQ(open.open_index, 4);
    EXPECT_FALSE(open.scrollbar);
    ASSERT_EQ(open.cells.size(), 14u);
    EXPECT_EQ(open.cells[4].index, 5);  // place 6 in place 5's cell
    EXPECT_FLOAT_EQ(open.cells[4].x, closed.cells[4].x);
    EXPECT_FLOAT_EQ(open.cells[4].y, closed.cells[4].y);
    EXPECT_TRUE(clip(5).is_preview_open());
    clip(5).close_button().set_value(0.0f);  // "Close Preview" released
    EXPECT_FALSE(bank().place(4)->is_open());
    EXPECT_TRUE(bank().layout(1.0f).scrollbar);
}

TEST_F(PreloadBank, TheFaceOfAFilledPlaceHasFiveButtonsAlongItsBottom)
{
    clip(1).open_media(movie("red"), false);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Where each button lands, recorded as the pick pass records it: 100
    // pixels to a unit from the face's corner.
    const int viewport[4] = {0, 0, 1700, 1700};
    const double projection[16] = {2.0 / 17, 0, 0, 0, 0, 2.0 / 17, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
    std::copy(viewport, viewport + 4, qel_saved_viewport);
    std::copy(projection, projection + 16, qel_saved_projection);
    qel_pick_recording = true;
    clip(1).draw_controls(true);
    qel_pick_recording = false;
    int i = 0;
    for (qel_button* b : {static_cast<qel_button*>(&clip(1).add_button()), static_cast<qel_button*>(&clip(1).once_button()),
                          static_cast<qel_button*>(&clip(1).trigger_button()),
                          static_cast<qel_button*>(&clip(1).flipflop_button()),
                          static_cast<qel_button*>(&clip(1).delete_media_button())}) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(b->get_width(), 4.0f / 5.25f, 1e-5);
        EXPECT_NEAR(b->get_height(), 0.66f * 4.0f / 5.25f, 1e-5);
        // A pitch of 0.8 from 0.02, along the bottom.
        const qel_rect r = b->get_screen_rect();
        EXPECT_NEAR(r.x1, 100.0 * (0.02 + 0.8 * i), 0.5);
        EXPECT_NEAR(r.y1, 2.0, 0.5);
        EXPECT_NEAR(r.x2 - r.x1, 100.0 * 4.0 / 5.25, 0.5);
        ++i;
    }
}

TEST_F(PreloadBank, ImportFillsConsecutivePlacesUpToTheLast)
{
    std::vector<std::string> files;
    for (const char* name : {"a", "b", "c", "d"})
        files.push_back(movie(name));
    const struct {
        int start;
        bool cancel_files;
        std::vector<int> filled;
    } cases[] = {{14, false, {14, 15}}, {1, false, {1, 2, 3, 4}}, {-1, false, {}}, {16, false, {}}, {1, true, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        bank().clear();
        qel_preloadbank::choose_files = [&] { return c.cancel_files ? std::vector<std::string>() : files; };
        int asked_with = 0;
        qel_preloadbank::ask_start_place = [&](int places) {
            asked_with = places;
            return c.start;
        };
        bank().import_clips();
        EXPECT_EQ(filled(bank()), c.filled);
        if (!c.cancel_files) {
            EXPECT_EQ(asked_with, 15);
        }
        if (c.filled.size() == 4) {
            // In the order the dialog gave them.
            EXPECT_NE(clip(1).get_media()->media_file.find("a_10"), std::string::npos);
            EXPECT_NE(clip(4).get_media()->media_file.find("d_10"), std::string::npos);
        }
    }
    qel_preloadbank::choose_files = nullptr;
    qel_preloadbank::ask_start_place = nullptr;
}

TEST_F(PreloadBank, ClearEmptiesFilledPlacesAndOnlyResetsThoseThatWereFilled)
{
    clip(1).open_media(movie("red"), false);
    clip(1).track_placement().set_selection(2);
    clip(2).track_placement().set_selection(1);  // empty place with a placement
    bank().clear();
    EXPECT_TRUE(filled(bank()).empty());
    EXPECT_EQ(clip(1).track_placement().get_selection(), 0);
    EXPECT_EQ(clip(2).track_placement().get_selection(), 1);
}

TEST_F(PreloadBank, TheDefaultPreloadIsSavedOnlyWhenLoadedFromTheProgramFolder)
{
    const std::string folder = qel_app_path("./preload/");
    const std::string file = qel_preloadbank::default_path();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    const struct {
        std::string loaded_from;
        bool saved;
    } cases[] = {{file, true}, {"./preload/default.qelpreload", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loaded_from);
        std::filesystem::remove_all(folder, ec);
        std::filesystem::create_directories(std::filesystem::path(c.loaded_from).parent_path(), ec);
        {
            qel_preloadbank b;
            b.build_places(1, 3);
            ASSERT_TRUE(b.save_preload(c.loaded_from));
            ASSERT_TRUE(b.load_preload(c.loaded_from));
            b.clip(1)->open_media(movie("red"), false);
            b.save_if_default();
            EXPECT_EQ(b.place_count(), 0u);
        }
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u & ~static_cast<unsigned>(umask(022)));
        EXPECT_EQ(read_file(c.loaded_from).find("clipdescription") != std::string::npos, c.saved);
    }
    std::filesystem::remove_all(folder, ec);
    std::filesystem::remove_all("preload", ec);
}

TEST_F(PreloadBank, FileOfPlacesOneAndThreeMatchesTheGoldenText)
{
    clip(1).open_media(movie("red"), false);
    clip(3).open_media(movie("blue"), false);
    clip(3).track_placement().set_selection(2);
    clip(3).layer_placement().set_selection(5);
    const std::string file = path("two.qelpreload");
    ASSERT_TRUE(bank().save_preload(file));
    std::string text = read_file(file);
    replace_all(text, dir.path().string(), "DIR");
    // Widget ids differ from run to run.
    for (size_t at = text.find("id=\""); at != std::string::npos; at = text.find("id=\"", at + 1))
        text.replace(at + 4, 6, "000000");
    if (getenv("QEL_WRITE_GOLDEN"))
        std::ofstream(std::string(QEL_SOURCE_DIR) + "/tests/show/golden/two-places.qelpreload", std::ios::binary) << text;
    EXPECT_EQ(text, read_file(std::string(QEL_SOURCE_DIR) + "/tests/show/golden/two-places.qelpreload"));

    bank().clear();
    ASSERT_TRUE(bank().save_preload(file));
    EXPECT_EQ(read_file(file), "<qelvaroth_preload_file version=\"1918\" />\n");
    EXPECT_TRUE(bank().load_preload(file));
    EXPECT_TRUE(filled(bank()).empty());
    EXPECT_EQ(bank().loaded_path(), file);
}

TEST_F(PreloadBank, SavedFilesLoadBackToTheSameBytes)
{
    clip(1).open_media(movie("red"), false);
    clip(1).keyin().set_value(0.25f);
    clip(1).rewind();  // as every drawing of its face does
    clip(1).template_layer().scale.set_value(0.6f);
    clip(4).open_media(movie("blue"), false);
    clip(4).track_placement().set_selection(1);
    clip(4).layer_placement().set_selection(8);
    const std::string first = path("first.qelpreload"), second = path("second.qelpreload");
    ASSERT_TRUE(bank().save_preload(first));
    bank().clear();
    ASSERT_TRUE(bank().load_file(first));
    EXPECT_EQ(filled(bank()), (std::vector<int>{1, 4}));
    EXPECT_FLOAT_EQ(clip(1).template_layer().scale.get_value(), 0.6f);
    EXPECT_EQ(clip(4).layer_placement().get_selection(), 8);
    EXPECT_EQ(clip(4).template_layer().get_clip().raw(), &clip(4));
    ASSERT_TRUE(bank().save_preload(second));
    std::string a = read_file(first), b = read_file(second);
    // The widget ids are this run's.
    for (std::string* t : {&a, &b})
        for (size_t at = t->find("id=\""); at != std::string::npos; at = t->find("id=\"", at + 1))
            t->replace(at + 4, 6, "000000");
    EXPECT_EQ(a, b);
}

TEST_F(PreloadBank, ASmallerBankTakesThePlacesItHasAndALaterElementWins)
{
    for (int n = 1; n <= 15; ++n)
        clip(n).open_media(movie("m" + std::to_string(n)), false);
    const std::string file = path("full.qelpreload");
    ASSERT_TRUE(bank().save_preload(file));
    qel_preloadbank small;
    small.build_places(2, 3);
    ASSERT_TRUE(small.load_preload(file));
    EXPECT_EQ(filled(small), (std::vector<int>{1, 2, 3, 4, 5, 6}));

    // Two elements for place 2, and one without a place (place 1).
    const std::string red = movie("red"), blue = movie("blue"), green = movie("green");
    std::ofstream(path("twice.qelpreload"))
        << "<qelvaroth_preload_file version=\"1918\">"
        << "<clipdescription place=\"1\"><Clip movie=\"" << red << "\" /></clipdescription>"
        << "<clipdescription place=\"1\" layer_placement_index=\"2\"><Clip movie=\"" << blue << "\" /></clipdescription>"
        << "<clipdescription><Clip movie=\"" << green << "\" /></clipdescription>"
        << "<clipdescription place=\"99\"><Clip movie=\"" << red << "\" /></clipdescription>"
        << "</qelvaroth_preload_file>";
    ASSERT_TRUE(small.load_preload(path("twice.qelpreload")));
    EXPECT_EQ(filled(small), (std::vector<int>{1, 2}));
    EXPECT_NE(small.clip(1)->get_media()->media_file.find("blue"), std::string::npos);
    EXPECT_EQ(small.clip(1)->layer_placement().get_selection(), 2);
    EXPECT_NE(small.clip(0)->get_media()->media_file.find("green"), std::string::npos);
}

TEST_F(PreloadBank, AFileThatCannotBeUsedIsReportedAndChangesNothing)
{
    clip(2).open_media(movie("red"), false);
    const std::string good = path("good.qelpreload");
    ASSERT_TRUE(bank().save_preload(good));
    ASSERT_TRUE(bank().load_preload(good));
    const struct {
        const char* name;
        const char* bytes;  // null: no file
        const char* says;
    } cases[] = {{"missing.qelpreload", nullptr, "Could not load preload"},
                 {"cut.qelpreload", "<qelvaroth_preload_file version=\"1918\"><clipdescription place=\"0\">",
                  "Could not load preload"},
                 {"other.qelpreload", "<qelvaroth_set><clipdescription place=\"0\" /></qelvaroth_set>",
                  "Could not load preload"},
                 {"empty.qelpreload", "", "Could not load preload"},
                 {"text.qelpreload", "a list of clips\n", "text.qelpreload: not a preload file (not an XML document)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes)
            std::ofstream(path(c.name)) << c.bytes;
        const int before = reports();
        EXPECT_FALSE(bank().load_preload(path(c.name)));
        EXPECT_EQ(reports(), before + 1);
        EXPECT_NE(settings().get_string("/stability/", "lasterror", "").find(c.says), std::string::npos)
            << settings().get_string("/stability/", "lasterror", "");
        EXPECT_EQ(filled(bank()), std::vector<int>{2});
        EXPECT_EQ(bank().loaded_path(), good);
    }
}

TEST_F(PreloadBank, TheFoldingPlaceFoldsAtOnceAndUnfoldsOnItsPictureButton)
{
    qel_animatedpreloadplace place(1);
    EXPECT_TRUE(place.is_animated());
    EXPECT_FLOAT_EQ(place.get_gap(), 0.0f);
    EXPECT_EQ(place.fold_direction(), -1.0f);
    // 0.12 per frame from 1: folded after nine frames, then it rests.
    for (int frame = 0; frame < 9; ++frame)
        place.step_fold();
    EXPECT_FLOAT_EQ(place.fold_position(), 0.0f);
    EXPECT_EQ(place.fold_direction(), 0.0f);
    place.step_fold();
    EXPECT_NEAR(place.get_place_height(), 0.64f, 1e-5);  // folded: only the picture button
    // Its picture button (report 3) unfolds it; a press alone does nothing.
    place.on_child_changed({3.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(place.fold_direction(), 0.0f);
    place.on_child_changed({3.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(place.fold_direction(), 1.0f);
    for (int frame = 0; frame < 10; ++frame)
        place.step_fold();
    place.step_fold();
    EXPECT_FLOAT_EQ(place.fold_position(), 1.0f);
    EXPECT_NEAR(place.get_place_height(), 4.64f, 1e-5);
    EXPECT_FALSE(place.is_open());
}

// "Create Playlist from Preload" offers this bank's places, with the run of
// filled ones from the first as the amount.
TEST_F(PreloadBank, ThePlaylistWizardCountsThisBanksPlacesAndTheirFilledRun)
{
    clip(1).open_media(movie("red"), false);
    clip(2).open_media(movie("red"), false);
    clip(4).open_media(movie("red"), false);
    int places = -1, filled = -1;
    qel_playlist::ask_preload_wizard = [&](int p, int f) -> std::optional<qel_preload_wizard_answer> {
        places = p;
        filled = f;
        return std::nullopt;
    };
    editor->playlist()->create_from_preloads();
    EXPECT_EQ(places, 15);
    EXPECT_EQ(filled, 2);
}

namespace {
// The "clipdescription" of a place (index from 0) in a preload file, as
// text; empty when the file has none for it.
std::string description_of(const std::string& file, int place)
{
    TiXmlDocument doc;
    if (!doc.LoadFile(file.c_str()) || !doc.RootElement())
        return "";
    for (const TiXmlElement* e = doc.RootElement()->FirstChildElement("clipdescription"); e;
         e = e->NextSiblingElement("clipdescription")) {
        int at = -1;
        e->QueryIntAttribute("place", &at);
        if (at != place)
            continue;
        TiXmlPrinter printer;
        e->Accept(&printer);
        return printer.CStr();
    }
    return "";
}

// A 4 x 4 grey 24-bit BMP.
void write_bmp(const std::string& path)
{
    const unsigned char header[54] = {'B', 'M', 102, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 4, 0, 0, 0,
                                      4,   0,   0,   0, 1, 0, 24, 0, 0, 0, 0, 0, 48, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0,   0,   0,   0, 0, 0, 0,  0, 0, 0};
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out << std::string(48, '\x80');
}

// A flat movie that opens only while its file is there.
class present_flat_media : public flat_media {
public:
    bool open(const std::string& path) override { return std::filesystem::exists(path) && flat_media::open(path); }
};

class PreloadMissingMedia : public PreloadBank {
protected:
    void SetUp() override
    {
        PreloadBank::SetUp();
        if (IsSkipped())
            return;
        old_kind = qel_mediamanager::set_media_kind(
            {qel_media_kind::movie, [] { return static_cast<qel_cached_media*>(new present_flat_media); },
             [](const std::string& f) { return f.size() > 5 && f.compare(f.size() - 5, 5, ".flat") == 0; }});
        // Not the first run: a new picture folder is asked about.
        settings().set_int("/stability/", "runcount", 1);
        old_dialog = qel_set_compress_dialog([this](qel_compress_request&) {
            ++compress_questions;
            return false;  // "Do not import"
        });
        old_question = qel_set_media_question([](const std::string&, const std::string&, long) { return wxID_YES; });
        old_status = qel_toolkit_hooks().show_status;
        qel_toolkit_hooks().show_status = [this](const std::string& text) { status = text; };
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            qel_set_compress_dialog(old_dialog);
            qel_set_media_question(old_question);
            qel_toolkit_hooks().show_status = old_status;
            qel_mediamanager::set_media_kind(old_kind);
        }
        PreloadBank::TearDown();
    }
    // Numbered pictures that open as a picture folder; the first one's path.
    std::string picture_folder()
    {
        const std::filesystem::path folder = dir.path() / "shots";
        std::filesystem::create_directories(folder);
        for (int i = 1; i <= 3; ++i)
            write_bmp((folder / ("shot_" + std::to_string(i) + ".bmp")).string());
        return (folder / "shot_1.bmp").string();
    }
    // A bank file with red in place 1 and, in place 2, a clip with its own
    // keys, settings layer and placements whose movie is `media`; place 2's
    // element is also returned. A note the program does not write rides in
    // it, so an element made anew would lose it.
    std::string file_naming(const std::string& media, std::string& element)
    {
        const std::string stand = movie("stand");
        clip(1).open_media(movie("red"), false);
        clip(2).open_media(stand, false);
        clip(2).keyin().set_value(0.25f);
        clip(2).rewind();
        clip(2).template_layer().scale.set_value(0.6f);
        clip(2).track_placement().set_selection(2);
        clip(2).layer_placement().set_selection(3);
        const std::string file = path("with-missing.qelpreload");
        EXPECT_TRUE(bank().save_preload(file));
        std::string text = read_file(file);
        replace_all(text, stand, media);
        replace_all(text, "<Layer ", "<Note kept=\"yes\" /><Layer ");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        bank().clear();
        element = description_of(file, 1);
        EXPECT_NE(element.find(media), std::string::npos) << element;
        return file;
    }

    qel_media_kind_entry old_kind;
    qel_compress_dialog old_dialog;
    qel_media_question old_question;
    std::function<void(const std::string&)> old_status;
    int compress_questions = 0;
    std::string status;
};
}  // namespace

namespace {
// A movie as a place meets it when it has just taken it: the decoder has
// only started, so the clip gets the null texture and no picture is ready
// until the test lets it start. Then every frame is one colour, named by
// the file ("blue_10x4x4.flat"). Opens only while its file is there.
class starting_movie : public present_flat_media {
public:
    ~starting_movie() override
    {
        if (texture_)
            glDeleteTextures(1, &texture_);
    }
    void getTexture(int& frame, qel_media_client*, int) override
    {
        if (!started) {
            frame = static_cast<int>(qel_null_texture());
            return;
        }
        if (!texture_) {
            const std::string name = std::filesystem::path(media_file).filename().string();
            std::array<uint8_t, 4> c = {128, 128, 128, 255};
            if (name.rfind("red_", 0) == 0)
                c = {255, 0, 0, 255};
            else if (name.rfind("blue_", 0) == 0)
                c = {0, 0, 255, 255};
            texture_ = qel_test_texture(1, 1, c.data(), true);
        }
        frame = static_cast<int>(texture_);
    }
    bool isClientReady(qel_media_client*) override { return started; }
    bool started = true;

private:
    GLuint texture_ = 0;
};

class PreloadPicture : public PreloadMissingMedia {
protected:
    void SetUp() override
    {
        PreloadMissingMedia::SetUp();
        if (IsSkipped())
            return;
        missing_kind = qel_mediamanager::set_media_kind(
            {qel_media_kind::movie, [] { return static_cast<qel_cached_media*>(new starting_movie); },
             [](const std::string& f) { return f.size() > 5 && f.compare(f.size() - 5, 5, ".flat") == 0; }});
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const int viewport[4] = {0, 0, 1700, 1700};
        const double projection[16] = {2.0 / 17, 0, 0, 0, 0, 2.0 / 17, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
        std::copy(viewport, viewport + 4, qel_saved_viewport);
        std::copy(projection, projection + 16, qel_saved_projection);
    }
    void TearDown() override
    {
        if (!IsSkipped())
            qel_mediamanager::set_media_kind(missing_kind);
        PreloadMissingMedia::TearDown();
    }
    // Frames in which the bank draws place n (from 1) closed.
    void draw_place(int n, int frames = 3)
    {
        for (int i = 0; i < frames; ++i) {
            ++qel_frame_count;
            qel_clock_ms += 40;
            qel_clock_ms_f = qel_clock_ms;
            bank().place(n - 1)->draw();
            next_frame();
        }
    }
    // The middle of place n's preview; -1s while it has none.
    std::array<int, 4> preview(int n)
    {
        const unsigned t = clip(n).get_preview_texture();
        if (t == 0 || !glIsTexture(t))
            return {-1, -1, -1, -1};
        const test_picture p = read_texture(t);
        return p.at(clip(n).get_preview_width() / 2, clip(n).get_preview_height() / 2);
    }
    static starting_movie& held(qel_preloadclip& c)
    {
        auto* m = dynamic_cast<starting_movie*>(c.get_media());
        EXPECT_NE(m, nullptr);
        m->started = false;
        return *m;
    }

    qel_media_kind_entry missing_kind;
};
}  // namespace

// Whatever way a place is given another movie, it shows that movie's
// picture once the movie has one, and meanwhile not the picture of the
// clip it held before.
TEST_F(PreloadPicture, APlaceShowsItsOwnMoviesPictureAfterEveryChange)
{
    const std::array<int, 4> red = {255, 0, 0, 255}, blue = {0, 0, 255, 255};
    const std::string blue_movie = movie("blue");
    const struct {
        const char* name;
        int place;
        std::function<void()> act;
    } cases[] = {
        {"a drop, Reset clip? No", 1, [&] { answer = wxID_NO; clip(1).drop_file(blue_movie); }},
        {"a drop, Reset clip? Yes", 1, [&] { answer = wxID_YES; clip(1).drop_file(blue_movie); }},
        {"imported", 1, [&] { clip(1).open_media(blue_movie, false); }},
        {"dragged from place 2", 1,
         [&] {
             clip(2).open_media(blue_movie, false);
             g_widgetreg->drop_target = qel_ptr<qel_widget>(&clip(1));
             qel_mouse_event up;
             up.kind = qel_mouse_release;
             clip(2).handle_mouse_event(up);
             g_widgetreg->drop_target = nullptr;
         }},
        {"cleared, then a drop", 1, [&] { clip(1).set_media(nullptr); clip(1).drop_file(blue_movie); }},
        {"missing at start, then a drop", 2,
         [&] {
             std::string element;
             ASSERT_TRUE(bank().load_file(file_naming((dir.path() / "away_10x4x4.flat").string(), element)));
             ASSERT_FALSE(clip(2).missing_media().empty());
             draw_place(2);
             clip(2).drop_file(blue_movie);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clip(c.place).open_media(movie("red"), false);
        draw_place(c.place);
        ASSERT_EQ(preview(c.place), red);
        c.act();
        ASSERT_NE(clip(c.place).get_media(), nullptr);
        starting_movie& movie = held(clip(c.place));
        draw_place(c.place);
        EXPECT_NE(preview(c.place), red) << "the old clip's picture, while the new movie has none";
        movie.started = true;
        draw_place(c.place);
        EXPECT_EQ(preview(c.place), blue);
        bank().clear();
    }
}

// A place whose media cannot be opened when the bank is read (the movie
// moved away, a picture folder whose import is declined) keeps its element:
// saving writes it back unchanged, the place says what it misses, and once
// the media is there the place plays again.
TEST_F(PreloadMissingMedia, APlaceWhoseMediaCannotBeOpenedIsWrittenBackAsItWasRead)
{
    const struct {
        const char* name;
        bool pictures;  // a declined picture folder, else a movie moved away
        int questions;  // "Compress To Hardware" asked
    } cases[] = {{"moved away", false, 0}, {"import declined", true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        compress_questions = 0;
        const std::string away = (dir.path() / "away_10x4x4.flat").string();
        const std::string media = c.pictures ? picture_folder() : away;
        std::string element;
        const std::string file = file_naming(media, element);
        const std::string saved = path("saved.qelpreload");

        ASSERT_TRUE(bank().load_file(file));
        EXPECT_EQ(compress_questions, c.questions);
        EXPECT_EQ(filled(bank()), std::vector<int>{1});
        EXPECT_EQ(clip(2).missing_media(), media);
        EXPECT_TRUE(clip(1).missing_media().empty());
        // The status line over the place names the file it waits for.
        status.clear();
        qel_mouse_event hover;
        clip(2).handle_mouse_event(hover);
        EXPECT_NE(status.find(media), std::string::npos) << status;

        ASSERT_TRUE(bank().save_preload(saved));
        EXPECT_EQ(description_of(saved, 1), element);
        EXPECT_NE(description_of(saved, 0).find("red"), std::string::npos);
        // Read and written again: still the same.
        ASSERT_TRUE(bank().load_file(saved));
        ASSERT_TRUE(bank().save_preload(saved));
        EXPECT_EQ(description_of(saved, 1), element);

        // A disk that fills during the next save: the failure is said once
        // and the bank written before, the kept place with it, stays whole.
        const std::string before = read_file(saved);
        const std::string answer = qel_run_with_file_size_limit(before.size() / 2, [&] {
            qel_report_capture reports;
            const bool written = bank().save_preload(saved);
            return std::string(written ? "written" : "refused") + ", reports " + std::to_string(reports.lines().size());
        });
        EXPECT_EQ(answer, "refused, reports 1");
        EXPECT_EQ(read_file(saved), before);

        if (!c.pictures) {
            // The movie is back: the place plays it with its own settings.
            std::ofstream(away) << "flat";
            ASSERT_TRUE(bank().load_file(saved));
            EXPECT_EQ(filled(bank()), (std::vector<int>{1, 2}));
            EXPECT_TRUE(clip(2).missing_media().empty());
            EXPECT_FLOAT_EQ(clip(2).template_layer().scale.get_value(), 0.6f);
            EXPECT_EQ(clip(2).layer_placement().get_selection(), 3);
            std::filesystem::remove(away);
        }
        bank().clear();
    }
}

// Whatever the place is given afterwards replaces the element it kept: new
// media, emptying it, another place's clip dragged onto it, another bank,
// a later element for it without a clip.
TEST_F(PreloadMissingMedia, AMissingPlaceGoesOnlyWhenItIsGivenSomethingElse)
{
    const std::string away = (dir.path() / "away_10x4x4.flat").string();
    const std::string other = movie("other");
    std::string element;
    const struct {
        const char* name;
        std::function<void()> act;
        bool written;      // place 2 still in the saved file
        bool other_movie;  // ... naming the other movie
    } cases[] = {
        {"nothing done", [] {}, true, false},
        {"a file dropped on it", [&] { clip(2).open_media(other); }, true, true},
        {"its place cleared", [&] { clip(2).set_media(nullptr); }, false, false},
        {"cleared over OSC", [&] { clip(2).handle_osc_message({{'s', 0, 0, "clear"}}, ""); }, false, false},
        {"place 1 copied onto it", [&] { clip(2).copy_from(clip(1)); }, true, false},
        {"Clear Preload", [&] { bank().clear(); }, false, false},
        // The file names the missing movie for it, then gives it an element
        // without a clip, which is read over it.
        {"a later element without a clip",
         [&] {
             std::ofstream(path("later.qelpreload"))
                 << "<qelvaroth_preload_file version=\"1918\">" << element
                 << "<clipdescription place=\"1\" layer_placement_index=\"2\" /></qelvaroth_preload_file>";
             ASSERT_TRUE(bank().load_file(path("later.qelpreload")));
         },
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = file_naming(away, element);
        ASSERT_TRUE(bank().load_file(file));
        ASSERT_FALSE(clip(2).missing_media().empty());
        c.act();
        const std::string saved = path("saved.qelpreload");
        ASSERT_TRUE(bank().save_preload(saved));
        const std::string written = description_of(saved, 1);
        EXPECT_EQ(!written.empty(), c.written) << written;
        EXPECT_EQ(written == element, std::string(c.name) == "nothing done") << written;
        EXPECT_EQ(written.find(other) != std::string::npos, c.other_movie) << written;
        bank().clear();
    }
}

// A place waiting for its media dragged onto another place: the copy waits
// for the same file, says so in its title and is written naming it, with the
// keys of the place it came from; once the file is back, both play it.
TEST_F(PreloadMissingMedia, AMissingPlaceCopiedOntoAnotherWaitsForTheSameFile)
{
    const std::string away = (dir.path() / "away_10x4x4.flat").string();
    std::string element;
    ASSERT_TRUE(bank().load_file(file_naming(away, element)));
    ASSERT_EQ(clip(2).missing_media(), away);
    g_widgetreg->drop_target = qel_ptr<qel_widget>(&clip(1));
    qel_mouse_event up;
    up.kind = qel_mouse_release;
    clip(2).handle_mouse_event(up);
    g_widgetreg->drop_target = nullptr;
    EXPECT_EQ(clip(1).get_media(), nullptr);
    EXPECT_EQ(clip(1).missing_media(), away);
    EXPECT_EQ(clip(1).title_text().get_text(), "Missing: away_10x4x4.flat");

    const std::string saved = path("saved.qelpreload");
    ASSERT_TRUE(bank().save_preload(saved));
    EXPECT_NE(description_of(saved, 0).find("movie=\"" + away + "\""), std::string::npos)
        << description_of(saved, 0);
    EXPECT_EQ(description_of(saved, 1), element) << "the place it came from, as read";
    std::ofstream(away) << "flat";
    ASSERT_TRUE(bank().load_file(saved));
    EXPECT_EQ(filled(bank()), (std::vector<int>{1, 2}));
    EXPECT_FLOAT_EQ(clip(1).keyin().get_value(), 0.25f);
    std::filesystem::remove(away);
    bank().clear();
}

// The mouse as the canvas hands it over, on the bank drawn in whole widget
// passes: a place pressed on its face (its picture or its title), moved
// and released over another place copies onto it; one that waits for its
// file drags as a filled one does, and the place it lands on waits for the
// same file. A click on either face opens the place.
TEST_F(PreloadMissingMedia, APlaceIsDraggedOntoAnotherWithTheMouseWhetherItsFileIsThereOrNot)
{
    const std::string away = (dir.path() / "away_10x4x4.flat").string();
    std::string element;
    const std::string file = file_naming(away, element);
    struct view_scope {
        view_scope()
        {
            qel_view_width = 1000;
            qel_view_height = 800;
        }
        ~view_scope()
        {
            qel_pick_boxes.clear();
            qel_view_width = 0;
            qel_view_height = 0;
        }
    } view;
    bank().set_bbox(0.0f, 0.0f, 17.0f, 13.6f);
    bank().make_top_level();
    const auto frame = [this] {
        manager->release_textures_of_class(qel_usage::per_frame);
        qel_begin_interface_frame();
        qel_draw_widgets();
        glFinish();
    };
    enum part { picture, title };
    // Where on place n's face, in canvas pixels from the bottom.
    const auto at = [this](int n, part p) {
        qel_widget& w = p == title ? static_cast<qel_widget&>(clip(n).title_text())
                        : clip(n).get_media() ? static_cast<qel_widget&>(clip(n))
                                              : bank().place(n - 1)->place_button();
        const qel_pick_box* b = qel_test_pick_box_of(w);
        EXPECT_NE(b, nullptr) << "place " << n << " not drawn";
        return b ? qel_test_box_middle(*b) : std::pair<int, int>{0, 0};
    };
    // Pressed, moved in two steps and released, a frame drawn after each.
    const auto drag = [&](std::pair<int, int> from, std::pair<int, int> to) {
        const std::pair<int, int> path[] = {from, {(from.first + to.first) / 2, (from.second + to.second) / 2}, to};
        qel_route_mouse_event(0, qel_mouse_press, from.first, qel_view_height - from.second);
        frame();
        for (const auto& step : path) {
            qel_route_mouse_event(-1, qel_mouse_drag, step.first, qel_view_height - step.second);
            frame();
        }
        qel_route_mouse_event(0, qel_mouse_release, to.first, qel_view_height - to.second);
        frame();
    };
    // What places 1 to 4 hold: "red" the movie, "away" waiting for it,
    // "" nothing.
    const auto held = [this, &away] {
        std::vector<std::string> out;
        for (int n = 1; n <= 4; ++n) {
            const qel_cached_media* m = clip(n).get_media();
            const std::string& missing = clip(n).missing_media();
            out.push_back(m ? (m->media_file.find("red") != std::string::npos ? "red" : "other")
                          : missing.empty() ? ""
                          : missing == away ? "away"
                                            : "other");
        }
        return out;
    };
    const struct {
        const char* name;
        int from;
        part pressed;
        int to;
        part released;
        std::vector<std::string> holds;
        int open;  // the place opened, 0: none
    } cases[] = {
        {"waiting, by its picture, onto an empty place", 2, picture, 3, picture, {"red", "away", "away", ""}, 0},
        {"waiting, by its title, onto an empty place", 2, title, 4, picture, {"red", "away", "", "away"}, 0},
        {"filled, onto the title of a waiting place", 1, picture, 2, title, {"red", "red", "", ""}, 0},
        {"filled, by its title, onto an empty place", 1, title, 3, picture, {"red", "away", "red", ""}, 0},
        {"waiting, clicked on its picture", 2, picture, 2, picture, {"red", "away", "", ""}, 2},
        {"waiting, clicked on its title", 2, title, 2, title, {"red", "away", "", ""}, 2},
    };
    // The file read anew, every place closed, and drawn.
    const auto fresh = [&] {
        for (int i = 0; i < static_cast<int>(bank().place_count()); ++i)
            if (bank().place(i)->is_open())
                bank().place(i)->on_child_changed({static_cast<float>(qel_preloadspacebase::id_close_preview), 0, 0, 1});
        EXPECT_TRUE(bank().load_file(file));
        frame();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        drag(at(c.from, c.pressed), at(c.to, c.released));
        EXPECT_EQ(held(), c.holds);
        for (int n = 1; n <= 4; ++n)
            EXPECT_EQ(bank().place(n - 1)->is_open(), n == c.open) << n;
        // Written at the quit: the copy names the file it waits for.
        const std::string saved = path("saved.qelpreload");
        ASSERT_TRUE(bank().save_preload(saved));
        for (int n = 1; n <= 4; ++n)
            EXPECT_EQ(description_of(saved, n - 1).find("movie=\"" + away + "\"") != std::string::npos,
                      c.holds[n - 1] == "away")
                << n;
    }

    // The status line over a waiting place names the file.
    fresh();
    status.clear();
    const std::pair<int, int> over = at(2, picture);
    qel_route_mouse_event(-1, qel_mouse_hover, over.first, qel_view_height - over.second);
    EXPECT_NE(status.find(away), std::string::npos) << status;
}

// A place that waits for its media is drawn with the face of a filled one
// (its Clear button empties it), not as the bare button of an empty place.
// Its title shortens a long file name as the status line does: the name's
// start and its end with the extension stay.
TEST_F(PreloadMissingMedia, AMissingPlaceShowsItsFaceAndAnEmptyOneOnlyItsButton)
{
    std::string element;
    const std::string file =
        file_naming((dir.path() / "Festival_Opening_Night_Projection_Wide_Shot_final_2_10x4x4.flat").string(), element);
    ASSERT_TRUE(bank().load_file(file));
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const int viewport[4] = {0, 0, 1700, 1700};
    const double projection[16] = {2.0 / 17, 0, 0, 0, 0, 2.0 / 17, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
    std::copy(viewport, viewport + 4, qel_saved_viewport);
    std::copy(projection, projection + 16, qel_saved_projection);
    const struct {
        int place;  // index
        bool face;
        const char* title;  // as drawn 400 pixels wide
    } cases[] = {{1, true, "Missing: Festival_Opening_Night_Pr...Shot_final_2_10x4x4.flat"}, {2, false, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        qel_pick_recording = true;
        bank().place(c.place)->draw();
        qel_pick_recording = false;
        const qel_rect r = bank().clip(c.place)->delete_media_button().get_screen_rect();
        EXPECT_EQ(r.x2 - r.x1 > 50.0f, c.face) << r.x1 << " " << r.x2;
        // The place button is drawn under either, for a click to open it.
        const qel_rect b = bank().place(c.place)->place_button().get_screen_rect();
        EXPECT_NEAR(b.x2 - b.x1, 400.0f, 1.0f);
        if (c.face) {
            EXPECT_EQ(bank().clip(c.place)->title_text().get_shown_text(), c.title);
        }
    }
    answer = wxID_YES;
    bank().clip(1)->on_child_changed({static_cast<float>(qel_preloadclip::id_delete_media), 0.0f, 0.0f, 1.0f});
    EXPECT_TRUE(clip(2).missing_media().empty());
}

// An effect whose pack is missing (moved away, switched off) has no controls
// to hold its values: the bank writes them back as they were read while the
// slot still names it, so the effect gets them again once its pack is back.
TEST_F(PreloadMissingMedia, AnEffectWhosePackIsMissingKeepsItsValuesInTheBank)
{
    clip(1).open_media(movie("red"), false);
    const std::string file = path("effects.qelpreload");
    ASSERT_TRUE(bank().save_preload(file));
    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(file.c_str()));
    // The effects of place 1's clip.
    const auto batch_of = [](TiXmlDocument& d) {
        TiXmlElement* description = d.RootElement()->FirstChildElement("clipdescription");
        TiXmlElement* c = description ? description->FirstChildElement("Clip") : nullptr;
        return c ? c->FirstChildElement("fxbatch") : nullptr;
    };
    TiXmlElement* batch = batch_of(doc);
    ASSERT_NE(batch, nullptr);
    TiXmlElement gone("fx");
    gone.SetAttribute("name", "Gone");
    TiXmlElement value("slider");
    value.SetAttribute("value", "0.7");
    gone.InsertEndChild(value);
    batch->InsertEndChild(gone);
    ASSERT_TRUE(doc.SaveFile(file.c_str()));
    TiXmlPrinter printer;
    gone.Accept(&printer);
    const std::string read = printer.CStr();

    // Place index `place`'s "Gone" in a saved file.
    const auto written_gone = [](const std::string& saved, int place = 0) {
        TiXmlDocument d;
        if (!d.LoadFile(saved.c_str()))
            return std::string("unreadable");
        const TiXmlElement* c = nullptr;
        for (const TiXmlElement* e = d.RootElement()->FirstChildElement("clipdescription"); e;
             e = e->NextSiblingElement("clipdescription"))
            if (std::string(e->Attribute("place")) == std::to_string(place))
                c = e->FirstChildElement("Clip");
        const TiXmlElement* b = c ? c->FirstChildElement("fxbatch") : nullptr;
        for (const TiXmlElement* fx = b ? b->FirstChildElement("fx") : nullptr; fx; fx = fx->NextSiblingElement("fx"))
            if (std::string(fx->Attribute("name")) == "Gone") {
                TiXmlPrinter p;
                fx->Accept(&p);
                return std::string(p.CStr());
            }
        return std::string();
    };
    const std::string saved = path("saved.qelpreload");
    ASSERT_TRUE(bank().load_file(file));
    ASSERT_NE(clip(1).get_media(), nullptr);
    EXPECT_EQ(clip(1).get_effect_list().back(), "Gone");
    ASSERT_TRUE(bank().save_preload(saved));
    EXPECT_EQ(written_gone(saved), read);
    // The place's other effects save their own values, and the slots their
    // order.
    EXPECT_EQ(clip(1).get_effect_list().front(), "0-No-Effect");

    // Dragged onto place 2, which names the effect without its values: the
    // values go with it.
    clip(2).open_media(movie("blue"), false);
    clip(2).set_effect_list({"0-No-Effect", "Gone"});
    ASSERT_TRUE(bank().save_preload(saved));
    EXPECT_EQ(written_gone(saved, 1), "<fx name=\"Gone\" />\n");
    g_widgetreg->drop_target = qel_ptr<qel_widget>(&clip(2));
    qel_mouse_event up;
    up.kind = qel_mouse_release;
    clip(1).handle_mouse_event(up);
    g_widgetreg->drop_target = nullptr;
    ASSERT_TRUE(bank().save_preload(saved));
    EXPECT_EQ(written_gone(saved, 1), read);

    // Taken out of its slot, the effect goes; put into another, it is a new
    // one without the values.
    clip(1).set_effect_list({"Gone", "0-No-Effect"});
    ASSERT_TRUE(bank().save_preload(saved));
    EXPECT_EQ(written_gone(saved), "<fx name=\"Gone\" />\n");
    clip(1).set_effect_list({"0-No-Effect"});
    ASSERT_TRUE(bank().save_preload(saved));
    EXPECT_EQ(written_gone(saved), "");
}
