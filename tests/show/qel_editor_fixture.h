// The editor panel as start-up builds it, for the clip pool's tests: a
// widget registry in a fresh working folder (the configuration store lives
// there), then the one editor, published as g_editor. Its clips count their
// draws, so a test sees which clips the editor draws.
#pragma once
#include "core/qel_configstore.h"
#include "core/qel_globals.h"
#include "mixer/qel_clip.h"
#include "show/qel_editor.h"
#include "show/qel_show_globals.h"
#include "widgets/qel_widget_fixture.h"

#include <functional>
#include <memory>
#include <vector>

// A clip that counts its draws in a counter that outlives it.
class counting_clip : public qel_clip {
public:
    explicit counting_clip(int type = qel_type_clip) : type_(type) {}
    int get_type() override { return type_; }
    void draw() override
    {
        ++*draws;
        if (on_draw)
            on_draw();
    }
    std::shared_ptr<int> draws = std::make_shared<int>(0);
    std::function<void()> on_draw;

private:
    int type_;
};

// The editor with counting clips in its pool; `made` lists every clip it
// made, in order (they may be gone since: read them through qel_ptr).
class counting_editor : public qel_editor {
public:
    std::vector<qel_ptr<qel_clip>> made;

protected:
    qel_clip* make_clip() override
    {
        auto* clip = new counting_clip();
        made.emplace_back(clip);
        return clip;
    }
};

class editor_fixture {
public:
    editor_fixture()
    {
        qel_frame_count = 0;
        editor = std::make_unique<counting_editor>();
        g_editor = editor.get();
        // The panel's place on the main canvas, lower left.
        editor->set_bbox(0.0f, 0.0f, 8.5f, 6.0f);
        // Live clips are drawn on their own tab.
        editor->show_live_editor_tab();
    }
    ~editor_fixture()
    {
        editor.reset();
        g_editor = nullptr;
        qel_frame_count = 0;
    }
    counting_editor& operator*() { return *editor; }
    counting_editor* operator->() { return editor.get(); }

    registry_fixture registry;
    // Held as start-up holds it, so the store is not read and written at
    // every upkeep.
    qel_configref config;
    std::unique_ptr<counting_editor> editor;
};

// The draw count of a clip the editor made.
inline int draws_of(const qel_ptr<qel_clip>& clip)
{
    return *static_cast<counting_clip*>(clip.get())->draws;
}
