// Text media: which files open, the size they take from the render output,
// and the one cleared texture they hand out.
#include "media/qel_cachedtext.h"
#include "media/qel_media_globals.h"
#include "support/qel_test_gl.h"
#include "support/qel_test_media.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <vector>

namespace {
// Fixes the render output at 1024 x 768 for the length of a test, so the sizes expected below
// depend on this hook and not on a real output.
class TextMedia : public media_published_test {
protected:
    void SetUp() override
    {
        media_published_test::SetUp();
        // A skip raised in the base SetUp returns from that function alone, so it has to be tested
        // here before going on.
        if (IsSkipped())
            return;
        qel_cachedtext::render_size = [](int& w, int& h) {
            w = 1024;
            h = 768;
        };
    }
    void TearDown() override
    {
        // The hook is static and would otherwise carry this test's size into later tests.
        qel_cachedtext::render_size = nullptr;
        media_published_test::TearDown();
    }
    std::string write(const std::string& name, const std::string& text)
    {
        const auto file = dir / name;
        qel_write_text_file(file, text);
        return file.string();
    }
};
}

TEST_F(TextMedia, FilesOpenOnlyWithTheirRootAndText)
{
    struct row {
        const char* text;
        bool opens;
        const char* error;
    };
    // Unclosed XML and an empty file fail with an empty error text, while a well-formed file
    // lacking an element gets a message. The last row shows that an unknown sibling before Text
    // does no harm.
    const row table[] = {
        {"<QelvarothText/>", false, "Malformed XML: Text not defined"},
        {"<Other><Text/></Other>", false, "Malformed XML: QelvarothText not defined"},
        {"<QelvarothText><Text", false, ""},
        {"", false, ""},
        {"<QelvarothText><Other/><Text size=\"3\">Hello</Text></QelvarothText>", true, ""},
    };
    // The counter gives each row its own file, t0.qeltext to t4.qeltext.
    int n = 0;
    for (const row& r : table) {
        qel_cachedtext t;
        EXPECT_EQ(t.open(write("t" + std::to_string(n++) + ".qeltext", r.text)), r.opens) << r.text;
        EXPECT_EQ(t.error, r.error) << r.text;
    }
    qel_cachedtext missing;
    EXPECT_FALSE(missing.open((dir / "gone.qeltext").string()));
    EXPECT_EQ(missing.error, "");
}

TEST_F(TextMedia, TakesTheRenderSizeAndHandsOutOneBlackTexture)
{
    // A texture of the same shape, left white by an earlier owner.
    unsigned used = manager->get_texture(1024, 768, qel_usage::held, qel_texture_type::raw, GL_RGBA);
    ASSERT_NE(used, manager->null_texture());
    const std::vector<uint8_t> white(1024 * 1024 * 4, 255);
    glBindTexture(GL_TEXTURE_2D, used);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1024, 1024, GL_BGRA, GL_UNSIGNED_BYTE, white.data());
    // Back with the manager, the white texture can be handed out again for the same shape. The
    // zero check at the end then catches a text media that takes it without clearing it.
    manager->release_texture(used);

    qel_cached_media* m = manager->open_media(write("hello.qeltext", "<QelvarothText><Text/></QelvarothText>"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getKind(), qel_media_kind::text);
    EXPECT_EQ(m->width, 1024u);
    EXPECT_EQ(m->height, 768u);
    EXPECT_EQ(m->frame_count, 1u);
    EXPECT_FLOAT_EQ(m->ms_per_frame, 1000.0f);
    EXPECT_FALSE(m->has_alpha);

    int first = 0, second = 0;
    m->getTexture(first, nullptr, 0);
    manager->per_frame_update();
    m->getTexture(second, nullptr, 0);
    EXPECT_EQ(first, second);
    ASSERT_NE(static_cast<unsigned>(first), manager->null_texture());
    const auto bgra = qel_read_texture_bgra(static_cast<unsigned>(first), 1024, 768);
    // Zero is expected in the alpha bytes too, although has_alpha is false.
    EXPECT_EQ(bgra, std::vector<uint8_t>(bgra.size(), 0));
}
