// A text media (kind 9): a "qeltext" XML file that a clip shows as a
// one-frame picture of the render size. Opening checks the file's structure
// and takes the render size of that moment; the picture is one held pool
// texture, cleared to transparent black when it is made (nothing draws text
// into it yet).
//
// Made and opened by the media manager; getTexture on the main thread (GL).
#pragma once
#include "media/qel_cached_media.h"

#include <functional>
#include <string>

class qel_cachedtext : public qel_cached_media {
public:
    qel_cachedtext();
    ~qel_cachedtext() override;

    int getKind() override { return qel_media_kind::text; }
    // A file that cannot be read or parsed fails with no text; a root other
    // than "QelvarothText" with "Malformed XML: QelvarothText not defined",
    // one without a "Text" child with "Malformed XML: Text not defined".
    bool open(const std::string& path) override;
    void loadFrame(int, int) override {}
    // The same texture on every call, made on the first.
    void getTexture(int& frame, qel_media_client* client, int flag) override;
    void mouseInput(float, float, int) override {}

    // The render size in pixels, each at least 1. The application installs
    // its own at start-up; until then (tests) 320 x 240.
    static std::function<void(int& width, int& height)> render_size;

    // Lower-third titles: every live text media takes the two texts (a
    // speaker's name and title) and draws them from its next frame on.
    static void update_all_texts(const std::string& text1, const std::string& text2);
    // One text media's part of update_all_texts.
    virtual void update_texts(const std::string& text1, const std::string& text2);
    const std::string& get_text1() const { return text1_; }
    const std::string& get_text2() const { return text2_; }

    unsigned texture = 0;  // 0 until made; then a held pool texture

private:
    void make_texture();
    // Leaves the list update_all_texts walks (first thing the destructor does).
    void forget_live();
    std::string text1_;
    std::string text2_;
};
