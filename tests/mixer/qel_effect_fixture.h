// What the effect tests share, built as start-up builds it: a GL context, the
// media manager (published), the widget registry, then the effect registry
// over a temporary effects folder the test fills with packs. Owners are test
// widgets of the clip, preload clip or render output type; media are flat
// colour frames of any count, opened through the media manager by a media
// kind of the test's own.
#pragma once
#include "core/qel_configstore.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "media/qel_media_client.h"
#include "media/qel_media_globals.h"
#include "mixer/qel_effect_owner.h"
#include "mixer/qel_effectregistry.h"
#include "mixer/qel_fxpack.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_mixer_hooks.h"
#include "support/qel_test_gl.h"
#include "support/qel_test_media.h"
#include "support/qel_test_zip.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widget_types.h"
#include "widgets/qel_widgetreg.h"

#include <GL/glew.h>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A clip, preload clip or render output as far as effects see it.
class test_owner : public qel_widget, public qel_media_client, public qel_effect_owner {
public:
    explicit test_owner(int type = qel_type_clip) : type_(type) {}
    int get_type() override { return type_; }
    float effect_frame() const override { return frame; }
    bool preload_is_live() const override { return live; }
    float frame = 0.0f;
    bool live = true;

private:
    int type_;
};

// RGBA of frame i of a flat media: every frame a colour of its own.
inline std::array<uint8_t, 4> qel_flat_colour(unsigned frame)
{
    return {static_cast<uint8_t>(frame * 2), static_cast<uint8_t>(255 - frame), static_cast<uint8_t>(frame * 7 % 256),
            255};
}

// Frames of one flat colour each. Its file name says count and size:
// "NAME_COUNTxWIDTHxHEIGHT.flat". Every texture asked for is remembered.
class flat_media : public qel_cached_media {
public:
    flat_media() { kind = qel_media_kind::movie; }
    ~flat_media() override
    {
        for (auto& t : textures_)
            glDeleteTextures(1, &t.second);
    }
    int getKind() override { return kind; }
    bool open(const std::string& path) override
    {
        unsigned n = 0, w = 0, h = 0;
        const std::string base = std::filesystem::path(path).filename().string();
        const size_t cut = base.rfind('_');
        if (cut == std::string::npos || std::sscanf(base.c_str() + cut + 1, "%ux%ux%u", &n, &w, &h) != 3)
            return false;
        media_file = path;
        return setDimensions(w, h, n, 40.0f, false, false);
    }
    void loadFrame(int, int) override {}
    void getTexture(int& frame, qel_media_client*, int) override
    {
        const unsigned i = static_cast<unsigned>(frame) % frame_count;
        asked.push_back(i);
        auto& t = textures_[i];
        if (!t) {
            const auto c = qel_flat_colour(i);
            t = qel_test_texture(1, 1, c.data(), true);
        }
        frame = static_cast<int>(t);
    }
    std::vector<unsigned> asked;

private:
    std::map<unsigned, GLuint> textures_;
};

// The whole level 0 of a texture, RGBA rows bottom up.
struct test_picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    std::array<int, 4> at(int x, int y) const
    {
        const size_t i = (static_cast<size_t>(y) * w + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

// Channel c of the test pattern at (x, y).
inline uint8_t test_pattern(int x, int y, int c)
{
    return static_cast<uint8_t>((x * 7 + y * 13 + c * 61 + (x * y) % 97) & 0xFF);
}

class effect_test : public media_published_test {
protected:
    void SetUp() override
    {
        media_published_test::SetUp();
        if (IsSkipped())
            return;
        g_widgetreg = new qel_widgetreg();
        effects = dir.path() / "effects";
        std::filesystem::create_directories(effects);
        old_movie_kind = qel_mediamanager::set_media_kind(
            {qel_media_kind::movie, [] { return static_cast<qel_cached_media*>(new flat_media); },
             [](const std::string& f) { return f.size() > 5 && f.compare(f.size() - 5, 5, ".flat") == 0; }});
        qel_mixer_room_hooks().render_size = [this](int& w, int& h) {
            w = render_w;
            h = render_h;
        };
        settings().set_string("/stability/", "lasterror", "noerror");
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void TearDown() override
    {
        for (GLuint t : inputs)
            glDeleteTextures(1, &t);
        inputs.clear();
        if (g_widgetreg) {
            registry.reset();
            owners.clear();
            delete g_widgetreg;
            g_widgetreg = nullptr;
            qel_mediamanager::set_media_kind(old_movie_kind);
            qel_mixer_room_hooks().render_size = nullptr;
        }
        media_published_test::TearDown();
    }

    // Writes a pack of one source (and pictures) into the effects folder.
    void write_pack(const std::string& file, const std::string& source, const qel_zip_entries& pictures = {})
    {
        qel_zip_entries entries = {{"effects/" + file + ".qef", source}};
        for (const auto& p : pictures)
            entries.push_back({"textures/" + p.first, p.second});
        ASSERT_TRUE(qel_write_zip(effects / file, entries));
    }
    // A built pack of the program's run folder, copied in under its name.
    void copy_shipped_pack(const std::string& name, const std::string& as = std::string())
    {
        const auto from = std::filesystem::path(QEL_PROGRAM_PATH).parent_path() / "effects" / (name + ".fxpack");
        std::filesystem::copy_file(from, effects / ((as.empty() ? name : as) + ".fxpack"),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    qel_effectregistry& scan()
    {
        registry = std::make_unique<qel_effectregistry>(effects.string());
        g_effectregistry = registry.get();
        return *registry;
    }
    test_owner& owner(int type = qel_type_clip)
    {
        owners.push_back(std::make_unique<test_owner>(type));
        return *owners.back();
    }
    static qel_ptr<qel_widget> ptr(test_owner& o) { return qel_ptr<qel_widget>(&o); }
    // The file is made first: the manager hands out what it opened only
    // while its file is there.
    flat_media* open_flat(const std::string& name)
    {
        std::ofstream(dir.path() / name) << "flat";
        return dynamic_cast<flat_media*>(manager->open_media((dir.path() / name).string()));
    }

    // A texture whose w x h corner holds a pattern (every byte a function of
    // its place), in a power-of-two texture, linear filtering as the pool's.
    GLuint make_input(int w, int h)
    {
        const int pw = static_cast<int>(qel_next_power_of_two(w)), ph = static_cast<int>(qel_next_power_of_two(h));
        std::vector<uint8_t> pixels(static_cast<size_t>(pw) * ph * 4, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                    pixels[(static_cast<size_t>(y) * pw + x) * 4 + c] = test_pattern(x, y, c);
        const GLuint t = qel_test_texture(pw, ph, pixels.data(), true);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        inputs.push_back(t);
        return t;
    }
    // A flat colour in a texture of w x h.
    GLuint make_flat_input(int w, int h, std::array<uint8_t, 4> c)
    {
        const int pw = static_cast<int>(qel_next_power_of_two(w)), ph = static_cast<int>(qel_next_power_of_two(h));
        std::vector<uint8_t> pixels(static_cast<size_t>(pw) * ph * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = c[i % 4];
        const GLuint t = qel_test_texture(pw, ph, pixels.data(), true);
        inputs.push_back(t);
        return t;
    }

    static test_picture read_texture(GLuint texture)
    {
        test_picture p;
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &p.w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &p.h);
        p.rgba.resize(static_cast<size_t>(p.w) * p.h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return p;
    }
    // A frame step as the program makes it: last frame's textures go back.
    void next_frame() { manager->release_textures_of_class(qel_usage::per_frame); }

    int reports() { return settings().get_int("/stability/", "allerrcount", 0); }
    std::string last_report() { return settings().get_string("/stability/", "lasterror", ""); }

    std::filesystem::path effects;
    std::unique_ptr<qel_effectregistry> registry;
    std::vector<std::unique_ptr<test_owner>> owners;
    std::vector<GLuint> inputs;
    qel_media_kind_entry old_movie_kind;
    int render_w = 320, render_h = 240;
};
