// Files dropped on the main canvas: the clip under the drop point takes them,
// anywhere else each becomes a new clip of the editor.
#include "app/qel_droptarget.h"
#include "mixer/qel_clip.h"
#include "show/qel_editor.h"
#include "show/qel_show_globals.h"
#include "support/qel_test_media.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {
// A clip that is offered files and takes those `takes` accepts.
struct file_taking_clip : qel_clip {
    std::vector<std::string> offered;
    std::function<bool(const std::string&)> takes = [](const std::string&) { return true; };
    bool drop_file(const std::string& path) override
    {
        offered.push_back(path);
        return takes(path);
    }
};

class DroppedMedia : public media_gl_test {
protected:
    void SetUp() override
    {
        media_gl_test::SetUp();
        if (IsSkipped())
            return;
        picture_kind.emplace(qel_media_kind::still_picture,
                             [] { return static_cast<qel_cached_media*>(new test_media(qel_media_kind::still_picture)); });
        g_widgetreg = new qel_widgetreg();
        g_editor = new qel_editor();
        clip = std::make_unique<file_taking_clip>();
        // The editor panel over the lower left of the canvas, the clip on it,
        // nearer: boxes as the last drawn frame recorded them.
        qel_pick_boxes.push_back({0, 0, 200, 100, 0.5, g_editor->get_id()});
        qel_pick_boxes.push_back({20, 20, 60, 50, 0.4, clip->get_id()});
    }
    void TearDown() override
    {
        if (gl) {
            clip.reset();
            delete g_editor;
            g_editor = nullptr;
            delete g_widgetreg;
            g_widgetreg = nullptr;
            qel_clear_pick_boxes();
        }
        picture_kind.reset();
        media_gl_test::TearDown();
    }
    // A file in the test's folder, made when first named: the manager hands
    // out what it opened only while the file is there.
    std::string file(const std::string& name)
    {
        const std::string path = dir.path().string() + "/" + name;
        if (!std::filesystem::exists(path))
            qel_write_text_file(path, "media");
        return path;
    }
    std::vector<qel_cached_media*> live_media()
    {
        std::vector<qel_cached_media*> media;
        for (const qel_ptr<qel_clip>& c : g_editor->live_clips())
            media.push_back(c->get_media());
        return media;
    }

    std::optional<qel_media_kind_scope> picture_kind;
    std::unique_ptr<file_taking_clip> clip;
};
}

TEST_F(DroppedMedia, AFileDroppedOnAClipGoesToThatClip)
{
    qel_open_dropped_media(*manager, {file("a.png"), file("b.png")}, 30, 40);
    EXPECT_EQ(clip->offered, (std::vector<std::string>{file("a.png"), file("b.png")}));
    EXPECT_TRUE(g_editor->live_clips().empty());

    // What the clip declines becomes a new clip, each file in its turn.
    clip->offered.clear();
    clip->takes = [this](const std::string& path) { return path == file("d.png"); };
    qel_open_dropped_media(*manager, {file("c.png"), file("d.png"), file("e.png")}, 30, 40);
    EXPECT_EQ(clip->offered, (std::vector<std::string>{file("c.png"), file("d.png"), file("e.png")}));
    EXPECT_EQ(live_media(), (std::vector<qel_cached_media*>{manager->open_media(file("c.png")),
                                                             manager->open_media(file("e.png"))}));
}

TEST_F(DroppedMedia, ElsewhereEachFileBecomesANewClip)
{
    // On the panel beside the clip, and off the canvas as the media dialog
    // drops (a box reaching past the corner does not count).
    qel_pick_boxes.push_back({-5, -5, 5, 5, 0.1, clip->get_id()});
    qel_open_dropped_media(*manager, {file("a.png"), file("b.png")}, 150, 80);
    qel_open_dropped_media(*manager, {file("c.png")}, -1, -1);
    EXPECT_TRUE(clip->offered.empty());
    EXPECT_EQ(live_media(),
              (std::vector<qel_cached_media*>{manager->open_media(file("a.png")), manager->open_media(file("b.png")),
                                              manager->open_media(file("c.png"))}));

    // A file that does not open makes no clip; no file at all makes one
    // without media.
    qel_open_dropped_media(*manager, {file("x.mov")}, 150, 80);
    EXPECT_EQ(g_editor->live_clips().size(), 3u);
    qel_open_dropped_media(*manager, {}, 30, 40);
    ASSERT_EQ(g_editor->live_clips().size(), 4u);
    EXPECT_EQ(g_editor->live_clips().back()->get_media(), nullptr);
    EXPECT_TRUE(clip->offered.empty());
}
