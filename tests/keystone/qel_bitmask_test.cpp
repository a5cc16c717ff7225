// The keystone mask: its "Bitmask" element (LZF, then Base64), the checks a
// file from another machine must pass, picture import and export, the
// texture and the snapshots across a resize.
#include "keystone/qel_bitmask.h"

#include "core/qel_base64.h"
#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "mixer/qel_mixer_hooks.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_gl.h"
#include "support/qel_test_log.h"
#include "widgets/qel_undo_history.h"
#include "widgets/qel_widgetreg.h"
#include "widgets/qel_widget_globals.h"
#include "support/qel_test_toolkit.h"

#include <GL/glew.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <lzf.h>
#include <memory>
#include <optional>
#include <random>
#include <tinyxml.h>

#include <FreeImage.h>

namespace {

// A mask in a working folder of its own, with a widget registry and a GL
// context; the render size is the test's.
class Bitmask : public ::testing::Test {
protected:
    // Builds from the outside in: folder, config, hooks, registry, GL context, and the mask last,
    // since the mask is made while all the others stand. TearDown takes them down in the opposite
    // direction. A new dependency of the mask belongs above the line that creates it.
    void SetUp() override
    {
        QEL_REQUIRE_DISPLAY();
        // The initialiser of a function-local static runs once per process, so the toolkit is
        // started by the first test that gets here and the later ones reuse it.
        static const bool toolkit = [] {
            qel_keep_toolkit_started();
            return true;
        }();
        (void)toolkit;
        cwd = std::make_unique<qel_chdir_scope>(dir.path());
        config = std::make_unique<qel_configref>();
        qel_mixer_room_hooks() = qel_mixer_hooks();
        // The hook reads the two members when it is called, so a test may change render_w or
        // render_h after SetUp and the next call answers with the new size. It captures this
        // fixture by pointer and must not outlive it, which is why TearDown puts empty hooks back.
        qel_mixer_room_hooks().render_size = [this](int& w, int& h) {
            w = render_w;
            h = render_h;
        };
        g_widgetreg = new qel_widgetreg();
        gl = std::make_unique<qel_test_gl>(64, 64);
        mask = std::make_unique<qel_bitmask>();
    }
    // GoogleTest calls this even when SetUp stopped early on a fatal failure; resetting an empty
    // unique_ptr does nothing, so a half-built fixture passes through as well.
    void TearDown() override
    {
        // The mask goes first, while the registry and the GL context it was made under still
        // exist. The undo history is reached through a static call and so is not tied to this
        // fixture; clearing it here keeps the steps of one test out of the next.
        mask.reset();
        qel_undo_history::clear();
        delete g_widgetreg;
        g_widgetreg = nullptr;
        gl.reset();
        qel_mixer_room_hooks() = qel_mixer_hooks();
        config.reset();
        cwd.reset();
    }

    // Every pixel a different colour, so a shifted or partial copy shows.
    static std::vector<uint8_t> pattern(int w, int h, int seed)
    {
        std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
        // Neighbouring bytes differ by 7, modulo 256: seed 1 starts 13, 20, 27, 34. That term
        // comes round after 256 bytes, or 64 pixels, and i / 4096 moves the values on by one every
        // 1024 pixels. The seed moves the whole picture by 13 a step, so pictures of different
        // seeds can be told apart.
        for (size_t i = 0; i < p.size(); ++i)
            p[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(seed) * 13 + i / 4096) & 0xff);
        return p;
    }

    // A mask of w x h holding pattern(w, h, seed).
    void make_patterned(int w, int h, int seed)
    {
        // The size comes first, because the vector assigned next must hold exactly w * h * 4 bytes
        // for the mask's own width and height. Writing through pixels() changes memory alone;
        // upload() then brings the texture into line.
        mask->set_size(w, h);
        mask->pixels() = pattern(w, h, seed);
        mask->upload();
    }

    // The mask texture's pixels, as GL holds them.
    std::vector<uint8_t> texture_pixels()
    {
        // glGetTexImage writes the whole texture whatever the size of the buffer, so the texture
        // must be as large as the mask says it is. Rows of four-byte pixels are multiples of 4
        // already, so the pack alignment adds no padding, and BGRA is the byte order of pixels(),
        // which lets the two vectors be compared directly.
        std::vector<uint8_t> out(static_cast<size_t>(mask->get_width()) * mask->get_height() * 4);
        glBindTexture(GL_TEXTURE_RECTANGLE, mask->get_texture());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        return out;
    }

    // The corners of the mask element, in output space.
    static std::vector<std::pair<double, double>> corners(qel_keystone2element* e)
    {
        std::vector<std::pair<double, double>> out;
        for (const auto& p : e->get_pivots()) {
            double x = 0, y = 0;
            p->get_position(x, y);
            out.emplace_back(x, y);
        }
        return out;
    }

    // Corners are compared index by index, so both lists must be in the same order; a caller that
    // does not care about order sorts first. The size check guards the indexing into want, but a
    // failed ASSERT leaves only this helper and the calling test runs on.
    static void expect_corners(const std::vector<std::pair<double, double>>& got,
                               const std::vector<std::pair<double, double>>& want)
    {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, want[i].first, 1e-5) << "corner " << i;
            EXPECT_NEAR(got[i].second, want[i].second, 1e-5) << "corner " << i;
        }
    }

    // A 32-bit picture file of w x h holding pixels (B, G, R, A, bottom row
    // first).
    static void write_picture(const std::filesystem::path& file, int w, int h, const std::vector<uint8_t>& pixels)
    {
        FIBITMAP* b = FreeImage_Allocate(w, h, 32);
        ASSERT_NE(b, nullptr);
        for (int y = 0; y < h; ++y)
            std::memcpy(FreeImage_GetScanLine(b, y), pixels.data() + static_cast<size_t>(y) * w * 4,
                        static_cast<size_t>(w) * 4);
        const bool saved = FreeImage_Save(FreeImage_GetFIFFromFilename(file.c_str()), b, file.c_str(), 0);
        // The bitmap is released before the result is asserted, because a failing ASSERT returns
        // at once and would leak it.
        FreeImage_Unload(b);
        ASSERT_TRUE(saved) << file;
    }

    // A file that cannot be loaded gives an empty vector and leaves w and h as the caller set
    // them. A picture that is not 32 bits deep gives a vector of the full size filled with zeros,
    // because its rows are shorter than w * 4 bytes and must not be copied.
    static std::vector<uint8_t> read_picture(const std::filesystem::path& file, int& w, int& h)
    {
        std::vector<uint8_t> out;
        FIBITMAP* b = FreeImage_Load(FreeImage_GetFIFFromFilename(file.c_str()), file.c_str(), 0);
        if (!b)
            return out;
        w = static_cast<int>(FreeImage_GetWidth(b));
        h = static_cast<int>(FreeImage_GetHeight(b));
        out.resize(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h && FreeImage_GetBPP(b) == 32; ++y)
            std::memcpy(out.data() + static_cast<size_t>(y) * w * 4, FreeImage_GetScanLine(b, y),
                        static_cast<size_t>(w) * 4);
        FreeImage_Unload(b);
        return out;
    }

    // The mask's "Bitmask" element, in a root of its own.
    TiXmlElement saved_root()
    {
        TiXmlElement root("QelvarothKeystone2File");
        // EXPECT rather than ASSERT: the ASSERT macros return without a value and cannot be used
        // in a function that returns one.
        EXPECT_TRUE(mask->write_xml(&root));
        return root;
    }

    int render_w = 320;
    int render_h = 240;
    // Members are destroyed in reverse order, so cwd goes before dir and the process has left the
    // folder by the time the folder object goes.
    qel_temp_dir dir;
    std::unique_ptr<qel_chdir_scope> cwd;
    std::unique_ptr<qel_configref> config;
    std::unique_ptr<qel_test_gl> gl;
    std::unique_ptr<qel_bitmask> mask;
};

TEST_F(Bitmask, FreshMaskIsWhiteInMemoryTextureAndFile)
{
    mask->fit_to_render_size();
    ASSERT_EQ(mask->get_width(), 320);
    ASSERT_EQ(mask->get_height(), 240);
    const std::vector<uint8_t> white(320u * 240u * 4u, 255);
    EXPECT_EQ(mask->pixels(), white);
    EXPECT_EQ(texture_pixels(), white);

    const TiXmlElement root = saved_root();
    const TiXmlElement* b = root.FirstChildElement("Bitmask");
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->Attribute("width"), "320");
    EXPECT_STREQ(b->Attribute("height"), "240");
    EXPECT_NE(b->FirstChildElement("Keystone2Element"), nullptr);
    const std::optional<std::string> packed = base64Decode(b->Attribute("data"));
    ASSERT_TRUE(packed);
    // One byte more than the 307200 of a 320 x 240 picture. A stream that is one byte too long
    // then shows as a count of 307201, while lzf_decompress would answer 0 for a buffer that is
    // too small, the same as for a damaged stream.
    std::vector<uint8_t> unpacked(white.size() + 1);
    const unsigned n = lzf_decompress(packed->data(), static_cast<unsigned>(packed->size()), unpacked.data(),
                                      static_cast<unsigned>(unpacked.size()));
    ASSERT_EQ(n, white.size());
    unpacked.resize(n);
    EXPECT_EQ(unpacked, white);
}

TEST_F(Bitmask, MaskElementSpansTheOutputAndIsTheMasks)
{
    mask->fit_to_render_size();
    qel_keystone2element* e = mask->mask_element();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->get_kind(), static_cast<unsigned>(qel_kind_mask));
    EXPECT_EQ(e->get_pivot_count(), 2);
    auto c = corners(e);
    // The order in which the element lists its pivots is not part of this test. Sorting pairs goes
    // by x and then y, which gives the order written in output.
    std::sort(c.begin(), c.end());
    const std::vector<std::pair<double, double>> output = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    expect_corners(c, output);
    EXPECT_EQ(e->get_element_name(), "Bitmask");
}

TEST_F(Bitmask, TextureFollowsRegionUploads)
{
    make_patterned(40, 30, 1);
    EXPECT_EQ(texture_pixels(), mask->pixels());
    // A 5 x 4 part at (33, 28), reaching past the right and top edges.
    std::vector<uint8_t>& p = mask->pixels();
    // Columns 33 to 37 lie inside the 40, but of rows 28 to 31 only 28 and 29 exist, so two runs
    // of five pixels turn black. Three bytes of each pixel are cleared and its alpha is kept.
    for (int y = 28; y < 30; ++y)
        for (int x = 33; x < 38 && x < 40; ++x)
            std::fill_n(p.begin() + (y * 40 + x) * 4, 3, uint8_t{0});
    // The pointer is to the region's first pixel within the full picture, so its rows are 40
    // pixels apart, not 5. The fractions must be dropped, not rounded: 33.7 has to land on column
    // 33, or the texture would differ from memory. The height of 4 has to be cut to the 2 rows
    // that are left.
    mask->upload_region(33.7f, 28.2f, 5.0f, 4.0f, p.data() + (28 * 40 + 33) * 4);
    EXPECT_EQ(texture_pixels(), p);
}

TEST_F(Bitmask, NoisyMaskRoundTripsThroughTheFile)
{
    // Noise does not compress: its LZF stream is longer than the pixels.
    const int w = 256, h = 256;
    mask->set_size(w, h);
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (uint8_t& b : mask->pixels())
        b = static_cast<uint8_t>(random());
    const std::vector<uint8_t> noise = mask->pixels();

    const TiXmlElement root = saved_root();
    const TiXmlElement* b = root.FirstChildElement("Bitmask");
    ASSERT_NE(b, nullptr);
    const std::optional<std::string> packed = base64Decode(b->Attribute("data"));
    ASSERT_TRUE(packed);
    // LZF spends one control byte on up to 32 literal bytes, so 262144 bytes of noise grow by
    // about 8192. An encoder that allowed only 4096 bytes beyond the picture would run out of room
    // here; this line makes sure the test really covers that case.
    EXPECT_GT(packed->size(), noise.size() + 4096);

    qel_bitmask other;
    // The receiving mask starts at 320 x 240, so the load has to change its size as well as its
    // bytes.
    other.fit_to_render_size();
    other.load_xml(&root, 1);
    EXPECT_EQ(other.get_width(), w);
    EXPECT_EQ(other.get_height(), h);
    EXPECT_EQ(other.pixels(), noise);
}

TEST_F(Bitmask, LoadTakesSizePixelsAndCornersAndForgetsTheHistory)
{
    make_patterned(16, 8, 3);
    qel_ptr<qel_keystone2pivot> corner = mask->mask_element()->pivot_at(1, 1);
    ASSERT_TRUE(corner);
    // The corner is moved off its starting place, so a load that merely rebuilt the default
    // element would fail the comparison with moved.
    corner->set_position(0.8, 0.9);
    const auto moved = corners(mask->mask_element());
    const TiXmlElement root = saved_root();

    qel_bitmask other;
    other.fit_to_render_size();
    // Gives the receiving mask an edit and a remembered step of its own. That step belongs to a
    // 320 x 240 picture, and after the load undo() must find nothing to go back to.
    other.pixels()[0] = 0;
    other.remember(&other);
    other.load_xml(&root, 7);
    EXPECT_EQ(other.get_width(), 16);
    EXPECT_EQ(other.get_height(), 8);
    EXPECT_EQ(other.pixels(), pattern(16, 8, 3));
    ASSERT_NE(other.mask_element(), nullptr);
    EXPECT_EQ(other.mask_element()->get_kind(), static_cast<unsigned>(qel_kind_mask));
    expect_corners(corners(other.mask_element()), moved);
    // The corner answers to its stored id in this load, as an animation
    // controller loaded with the mask looks it up.
    const TiXmlElement* stored_corner = root.FirstChildElement("Bitmask")
                                            ->FirstChildElement("Keystone2Element")
                                            ->FirstChildElement("Keystone2Pivot");
    // Three steps on from the first stored pivot lead to the fourth, which is the one pivot_at(1,
    // 1) answers with in a 2 x 2 element.
    for (int i = 0; i < 3 && stored_corner; ++i)
        stored_corner = stored_corner->NextSiblingElement("Keystone2Pivot");
    ASSERT_NE(stored_corner, nullptr);
    const TiXmlElement* inner =
        stored_corner->FirstChildElement("Pivot")->FirstChildElement("Button")->FirstChildElement("InnerWidget");
    const char* stored_id = inner->Attribute("id");
    ASSERT_NE(stored_id, nullptr);
    // The lookup takes the stored id together with the load number, and 7 is the number passed to
    // load_xml above.
    EXPECT_EQ(g_widgetreg->find_loaded(std::atoi(stored_id), 7).raw(),
              static_cast<qel_widget*>(other.mask_element()->pivot_at(1, 1).raw()));
    EXPECT_EQ(other.history_size(), 0u);
    other.undo();
    EXPECT_EQ(other.pixels(), pattern(16, 8, 3));

    // A file without a mask leaves it as it is.
    TiXmlElement no_mask("QelvarothKeystone2File");
    other.load_xml(&no_mask, 2);
    EXPECT_EQ(other.get_width(), 16);
    EXPECT_EQ(other.pixels(), pattern(16, 8, 3));
}

// A "Bitmask" element with the attributes given (null: left out).
std::unique_ptr<TiXmlElement> bitmask_element(const char* width, const char* height, const char* data)
{
    // The root owns the element once it is linked, so the caller keeps only the returned pointer
    // alive. A null argument leaves the attribute out altogether, which is a different case from
    // an empty one.
    auto root = std::make_unique<TiXmlElement>("QelvarothKeystone2File");
    auto* b = new TiXmlElement("Bitmask");
    if (width)
        b->SetAttribute("width", width);
    if (height)
        b->SetAttribute("height", height);
    if (data)
        b->SetAttribute("data", data);
    root->LinkEndChild(b);
    return root;
}

// Uses the mask's own encoder, so the text is well formed and only its length can be wrong for a
// given size. Zero bytes must encode too; the cases with a side of 0 rely on it.
std::string packed_text(size_t bytes, uint8_t value)
{
    std::string out;
    EXPECT_TRUE(qel_bitmask_encode(std::vector<uint8_t>(bytes, value), out));
    return out;
}

TEST_F(Bitmask, DamagedBitmaskKeepsTheMaskAndReports)
{
    make_patterned(4, 2, 5);
    qel_keystone2element* element = mask->mask_element();
    const std::string good = packed_text(4 * 2 * 4, 9);
    // An LZF stream whose back reference reaches before the start.
    const unsigned char backwards[] = {0x00, 'a', 0x20, 0x05};
    const std::string before_start = base64Encode(backwards, sizeof backwards);
    // The data is a std::string because most of it is built at run time. It cannot be null, so the
    // case without a data attribute stands apart after the loop.
    struct damaged {
        const char* what;
        const char* width;
        const char* height;
        std::string data;
    };
    // Several cases are built so that one check alone can refuse them. A side of 0 comes with 0
    // bytes, and 16385 x 1 with its exact 65540. For -4 x -2 the product is 8 pixels, or 32 bytes,
    // just what good holds, so the sign itself must be tested. 65536 x 65536 is 2^32, which
    // becomes 0 in 32 bits. "4x" would pass a lenient number parser as 4. The short and long data
    // are 31 and 33 bytes where 32 are due.
    const damaged cases[] = {
        {"width 0", "0", "2", packed_text(0, 9)},
        {"height 0", "4", "0", packed_text(0, 9)},
        {"no width", nullptr, "2", good},
        {"negative width", "-4", "-2", good},
        {"width beyond the largest", "16385", "1", packed_text(16385 * 4, 9)},
        {"height beyond the largest", "1", "16385", packed_text(16385 * 4, 9)},
        {"largest sides, little data", "16384", "16384", good},
        {"sides whose product overflows 32 bits", "65536", "65536", good},
        {"width with text after it", "4x", "2", good},
        {"short data", "4", "2", packed_text(4 * 2 * 4 - 1, 9)},
        {"long data", "4", "2", packed_text(4 * 2 * 4 + 1, 9)},
        {"data that is not Base64", "4", "2", "!!not base64!!"},
        {"data that is not LZF", "4", "2", base64Encode(reinterpret_cast<const unsigned char*>("\xff\xff\xff"), 3)},
        {"reference before the start", "4", "2", before_start},
        {"empty data", "4", "2", ""},
    };
    for (const damaged& c : cases) {
        SCOPED_TRACE(c.what);
        qel_reset_error_counters();
        qel_report_capture reports;
        mask->load_xml(bitmask_element(c.width, c.height, c.data.c_str()).get(), 1);
        EXPECT_EQ(mask->get_width(), 4);
        EXPECT_EQ(mask->get_height(), 2);
        EXPECT_EQ(mask->pixels(), pattern(4, 2, 5));
        // Compares pointers: the element must be the same object, not an equal one built anew,
        // since others may hold on to it.
        EXPECT_EQ(mask->mask_element(), element);
        EXPECT_EQ(reports.lines(), std::vector<std::string>{"cannot load keystone2 bitmask"});
    }
    {
        SCOPED_TRACE("no data");
        qel_reset_error_counters();
        qel_report_capture reports;
        mask->load_xml(bitmask_element("4", "2", nullptr).get(), 1);
        EXPECT_EQ(mask->pixels(), pattern(4, 2, 5));
        EXPECT_EQ(reports.lines(), std::vector<std::string>{"cannot load keystone2 bitmask"});
    }
    // The right pixels with a surface that has lost its control points.
    qel_reset_error_counters();
    qel_report_capture reports;
    // Size and data are valid here and the surface announces two pivots a side but has none. As
    // the pixels must stay too, the surface has to be checked before any part of the mask is
    // replaced.
    auto root = bitmask_element("4", "2", good.c_str());
    auto* surface = new TiXmlElement("Keystone2Element");
    surface->SetAttribute("inumpivots", 2);
    root->FirstChildElement("Bitmask")->LinkEndChild(surface);
    mask->load_xml(root.get(), 1);
    EXPECT_EQ(mask->pixels(), pattern(4, 2, 5));
    EXPECT_EQ(mask->mask_element(), element);
    EXPECT_EQ(reports.lines().size(), 1u);
}

TEST_F(Bitmask, ImportedPictureBecomesTheMaskAndExportsAgain)
{
    mask->fit_to_render_size();
    qel_keystone2element* before = mask->mask_element();
    // Taken before the corner is moved, so the later comparison shows that an import puts the
    // corners back over the whole output. The element is fetched again after the import rather
    // than through the old pointer.
    const auto spanning = corners(before);
    mask->mask_element()->pivot_at(1, 1)->set_position(0.7, 0.6);

    const std::vector<uint8_t> picture = pattern(640, 480, 11);
    write_picture(dir / "in.png", 640, 480, picture);
    EXPECT_TRUE(mask->load_path((dir / "in.png").string()));
    EXPECT_EQ(mask->get_current_file(), (dir / "in.png").string());
    EXPECT_EQ(mask->get_width(), 640);
    EXPECT_EQ(mask->get_height(), 480);
    // PNG loses nothing, so the bytes can be compared exactly; a lossy format would not do here.
    EXPECT_EQ(mask->pixels(), picture);
    EXPECT_EQ(texture_pixels(), picture);
    expect_corners(corners(mask->mask_element()), spanning);

    ASSERT_TRUE(mask->export_picture((dir / "out.png").string()));
    int w = 0, h = 0;
    EXPECT_EQ(read_picture(dir / "out.png", w, h), picture);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

// "Export to picture" asks for a name; one typed without ".png" still
// writes a PNG picture (the picture format is told by the name).
TEST_F(Bitmask, ExportToANameWithoutExtensionWritesAPng)
{
    mask->fit_to_render_size();
    const std::string typed = (dir / "mask").string();
    // set_file_chooser hands back the chooser it replaces, and the destructor reinstalls it even
    // when an ASSERT leaves the test early. The lambda refers to typed, which is declared first
    // and so outlives the scope.
    struct chooser_scope {
        qel_filesaveable::file_chooser old;
        ~chooser_scope() { qel_filesaveable::set_file_chooser(std::move(old)); }
    } scope{qel_filesaveable::set_file_chooser(
        [&typed](const qel_filesaveable::file_request&) { return std::optional<std::string>(typed); })};
    qel_report_capture reports;
    ASSERT_TRUE(mask->save(true));
    // GoogleTest evaluates the streamed part only when the check fails, so front() is never called
    // on an empty list.
    EXPECT_TRUE(reports.lines().empty()) << reports.lines().front();
    EXPECT_EQ(mask->get_current_file(), typed + ".png");
    EXPECT_FALSE(std::filesystem::exists(typed));
    int w = 0, h = 0;
    EXPECT_EQ(read_picture(dir / "mask.png", w, h), mask->pixels());
    EXPECT_EQ(w, mask->get_width());
}

TEST_F(Bitmask, UnreadablePictureAnswersFalseAndKeepsTheMask)
{
    make_patterned(6, 5, 2);
    qel_keystone2element* element = mask->mask_element();
    qel_write_text_file(dir / "broken.png", "not a picture at all");
    // A well-formed picture that is one pixel wider than the mask may be, so it is its size that
    // has to be refused.
    write_picture(dir / "wide.bmp", qel_bitmask::max_side + 1, 1,
                  std::vector<uint8_t>(static_cast<size_t>(qel_bitmask::max_side + 1) * 4, 0));
    qel_write_text_file(dir / "mask.qelunknown", "whatever");
    struct unreadable {
        const char* file;
        const char* report;
    };
    const unreadable cases[] = {
        {"broken.png", "cannot open image format "},
        {"absent.png", "cannot open image format "},
        {"wide.bmp", "cannot open image format "},
        {"mask.qelunknown", "unknown image format "},
    };
    for (const unreadable& c : cases) {
        SCOPED_TRACE(c.file);
        qel_reset_error_counters();
        qel_report_capture reports;
        EXPECT_FALSE(mask->import_picture((dir / c.file).string()));
        EXPECT_EQ(mask->get_width(), 6);
        EXPECT_EQ(mask->get_height(), 5);
        EXPECT_EQ(mask->pixels(), pattern(6, 5, 2));
        EXPECT_EQ(mask->mask_element(), element);
        EXPECT_EQ(reports.lines(), std::vector<std::string>{c.report});
    }
    // Through the file-saveable: the mask is not bound to the broken file,
    // so a later export cannot overwrite it unasked.
    qel_report_capture reports;
    EXPECT_FALSE(mask->load_path((dir / "broken.png").string()));
    EXPECT_NE(mask->get_current_file(), (dir / "broken.png").string());
    EXPECT_EQ(qel_read_text_file(dir / "broken.png"), "not a picture at all");
}

TEST_F(Bitmask, UndoStepsWithinOneSizeAndNeverAcrossAResize)
{
    mask->fit_to_render_size();
    const std::vector<uint8_t> white = mask->pixels();
    mask->pixels()[0] = 0;
    // Byte 0 is changed before remember() and byte 4 after it, yet undo must give back pure white.
    // It therefore steps to the state before the remembered one, not to the pixels as they were at
    // the call.
    mask->remember(mask.get());
    mask->pixels()[4] = 0;
    mask->undo();
    EXPECT_EQ(mask->pixels(), white);
    EXPECT_EQ(texture_pixels(), white);
    // Kept across the import: it holds 320 x 240 pixels, 307200 bytes, while the mask will need
    // 1228800 by the time the snapshot is offered back.
    const qel_bitmask_snapshot old_size = mask->get_state();

    write_picture(dir / "in.png", 640, 480, pattern(640, 480, 4));
    ASSERT_TRUE(mask->import_picture((dir / "in.png").string()));
    // The import changed the size, so neither undo nor redo may bring back a step from the 320 x
    // 240 picture.
    mask->undo();
    mask->redo();
    EXPECT_EQ(mask->get_width(), 640);
    EXPECT_EQ(mask->pixels(), pattern(640, 480, 4));
    // A snapshot of the old size is refused, one of this size taken.
    mask->set_state(old_size);
    EXPECT_EQ(mask->pixels(), pattern(640, 480, 4));
    EXPECT_EQ(texture_pixels(), pattern(640, 480, 4));
    const qel_bitmask_snapshot same_size = mask->get_state();
    // Byte 0 of this pattern is 4 * 13 = 52, so writing 1 is a real change that set_state has to
    // take back.
    mask->pixels()[0] = 1;
    mask->set_state(same_size);
    EXPECT_EQ(mask->pixels(), pattern(640, 480, 4));

    // Clearing remembers the picture before, so undo brings it back.
    mask->clear();
    EXPECT_EQ(mask->pixels(), std::vector<uint8_t>(640u * 480u * 4u, 255));
    mask->undo();
    EXPECT_EQ(mask->pixels(), pattern(640, 480, 4));
}

}  // namespace
