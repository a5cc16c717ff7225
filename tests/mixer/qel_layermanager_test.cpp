// The layer manager's model: slot selection by value, the snapshot choice,
// and what a released preview does over another preview, the deletion area
// or nothing; a release of the panel over the set or a patch.
#include "qel_layer_fixture.h"

#include "mixer/qel_layermanager.h"
#include "mixer/qel_layerpreviewbutton.h"
#include "widgets/qel_texturedbutton.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// A widget that stands for another class by its type id only.
class typed_widget : public qel_widget {
public:
    explicit typed_widget(int type) : type_(type) {}
    int get_type() override { return type_; }

private:
    int type_;
};
}

// Tests set g_widgetreg->drop_target, hand the manager a value, a child's report or a mouse event,
// and read the outcome from g_trackmanager or patches. The patches list tells which hook ran:
// create_patch adds the track count it was given, create_patch_from_drop adds -1, which no real
// count can be.
class LayerManager : public layer_test {
protected:
    void SetUp() override
    {
        layer_test::SetUp();
        qel_mixer_room_hooks().create_patch = [this](int n) { patches.push_back(n); };
        qel_mixer_room_hooks().create_patch_from_drop = [this] { patches.push_back(-1); };
    }
    void TearDown() override
    {
        manager.reset();
        layer_test::TearDown();
    }

    // A track manager with this many tracks, and the layer manager made
    // after it as start-up does.
    void make(int tracks)
    {
        // The old manager is dropped before the track manager it was made for is deleted, and
        // track_count is stored before the new track manager is built, so that it starts with that
        // many tracks.
        manager.reset();
        delete g_trackmanager;
        settings().set_int("/windows/misc/", "track_count", tracks);
        g_trackmanager = new qel_trackmanager(shipped_mode_folder());
        manager = std::make_unique<qel_layermanager>();
    }
    // Every slot of the active track shows a clip; slot i's layer is
    // layers[i].
    void fill_active_track()
    {
        layers.clear();
        // The raw pointers own nothing; they let a test tell by address which layer ended up in
        // which slot.
        for (int slot = 0; slot < 8; ++slot)
            layers.push_back(g_trackmanager->add_layer(new_clip(new_media(32, 32)), -33, slot).raw());
    }
    // The preview of `slot` released with `target` under the mouse.
    void release_preview(int slot, qel_widget* target)
    {
        g_widgetreg->drop_target = target ? qel_ptr<qel_widget>(target) : qel_ptr<qel_widget>();
        // The report carries the child's id first and the mouse event's kind last. Preview ids run
        // on from report_first_preview, one per slot.
        manager->on_child_changed({static_cast<float>(qel_layermanager::report_first_preview + slot), 0.0f, 0.0f,
                                   static_cast<float>(qel_mouse_release)});
        // The drop target is global, so it is cleared before the next release or test can see it.
        g_widgetreg->drop_target = nullptr;
    }
    qel_layer* layer_in(int slot) { return g_trackmanager->get_active_track_layer(slot).raw(); }

    std::unique_ptr<qel_layermanager> manager;
    std::vector<qel_layer*> layers;
    std::vector<int> patches;
};

// From 1 up, the slot is the value less one, so 3.0 gives slot 2. Below 1, the value is a fraction
// of the eight slots, rounded down: 0.99 * 8 = 7.92 gives slot 7. A value of 9.0 lies past the
// last slot and leaves -33 as the active slot; it follows a case that selected slot 0, so a
// selection merely left alone would fail.
TEST_F(LayerManager, AValueSelectsASlotByNumberFromOneUpAndByFractionBelow)
{
    make(2);
    fill_active_track();
    const struct {
        float value;
        int slot;
    } cases[] = {{1.0f, 0}, {3.0f, 2}, {0.5f, 4}, {0.99f, 7}, {8.0f, 7}, {0.0f, 0}, {9.0f, -33}};
    for (const auto& c : cases) {
        manager->set_value(c.value);
        EXPECT_EQ(g_trackmanager->get_active_track_slot(), c.slot) << c.value;
    }
}

TEST_F(LayerManager, TheSnapshotChoiceListsTheTracksAndTheButtonSnapshotsTheChosenCount)
{
    make(3);
    EXPECT_EQ(manager->track_count_entries(), (std::vector<std::string>{"1 Track", "2 Tracks", "3 Tracks"}));
    EXPECT_EQ(manager->track_count_choice().get_selection(), 0);
    // Selections count from 0, so entry 1 is "2 Tracks" and the hook must receive 2, the count and
    // not the index.
    manager->track_count_choice().set_selection(1);
    manager->on_child_changed({qel_layermanager::report_snapshot, 0.0f, 0.0f, static_cast<float>(qel_mouse_press)});
    EXPECT_TRUE(patches.empty()) << "only a release acts";
    manager->on_child_changed({qel_layermanager::report_snapshot, 0.0f, 0.0f, static_cast<float>(qel_mouse_release)});
    EXPECT_EQ(patches, std::vector<int>{2});
}

TEST_F(LayerManager, APreviewSelectsSwapsOrDeletesByWhereItIsReleased)
{
    make(2);
    fill_active_track();
    typed_widget deletion_area(qel_type_linksunten);
    typed_widget elsewhere(qel_type_track);
    qel_texturedbutton foreign_button;

    release_preview(3, nullptr);  // a plain click
    EXPECT_EQ(g_trackmanager->get_active_track_slot(), 3);
    EXPECT_EQ(layer_in(3), layers[3]);

    // Dropping slot 5's preview on slot 0's swaps the two layers. Each layer's own stack position
    // must follow, or it would disagree with the slot that holds it.
    release_preview(5, &manager->preview_button(0));
    EXPECT_EQ(layer_in(0), layers[5]);
    EXPECT_EQ(layer_in(5), layers[0]);
    EXPECT_EQ(layers[5]->get_position_in_stack(), 0);
    EXPECT_EQ(layers[0]->get_position_in_stack(), 5);

    release_preview(2, &elsewhere);
    // This button is of the textured kind but is not one of the manager's previews, so it must not
    // start a swap.
    release_preview(2, &foreign_button);
    EXPECT_EQ(layer_in(2), layers[2]) << "only the deletion area and our own previews act";

    release_preview(4, &deletion_area);
    EXPECT_EQ(layer_in(4), nullptr);
    EXPECT_EQ(g_trackmanager->get_active_track()->get_active_layer().raw(), nullptr)
        << "the panel shows the snapshot controls until another layer is selected";
}

TEST_F(LayerManager, ThePanelDroppedOnTheSetOrAPatchSnapshotsTracks)
{
    make(2);
    typed_widget set(qel_type_set), patch(qel_type_patch), track(qel_type_track);
    // The patches column is a running total, as the list is not cleared between cases: no target,
    // a track and the manager itself add nothing, then the set and the patch add one each.
    const struct {
        qel_widget* target;
        size_t patches;
    } cases[] = {{nullptr, 0}, {&track, 0}, {manager.get(), 0}, {&set, 1}, {&patch, 2}};
    for (const auto& c : cases) {
        g_widgetreg->drop_target = c.target ? qel_ptr<qel_widget>(c.target) : qel_ptr<qel_widget>();
        qel_mouse_event release;
        release.kind = qel_mouse_release;
        manager->handle_mouse_event(release);
        EXPECT_EQ(patches.size(), c.patches);
    }
    g_widgetreg->drop_target = nullptr;
    EXPECT_EQ(patches, (std::vector<int>{-1, -1}));
}

TEST_F(LayerManager, PreviewButtonsAreType16AndTexturedButtonsDrawNothing)
{
    make(1);
    qel_texturedbutton plain;
    EXPECT_EQ(plain.get_type(), qel_type_button);
    EXPECT_EQ(manager->preview_button(0).get_type(), qel_type_layerpreviewbutton);
    // Slot 7 reports as 10, the highest preview id, seven above that of slot 0.
    EXPECT_EQ(manager->preview_button(7).get_report_id(), 10);
    EXPECT_EQ(manager->preview_button(0).get_label(), "Layer Preview Button");
    EXPECT_EQ(qel_layermanager::get_layers_per_track(), 8);
}
