// The timeline family that nothing in the program makes: beat-clock
// sections and their scope, the navigator, the ruler's formats, timelines,
// sequence containers and sequences driving layer controls, and the
// sequencer that runs them every frame.
#include "mixer/qel_layer_fixture.h"

#include "core/qel_configstore.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_layer.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_patch.h"
#include "mixer/qel_track.h"
#include "mixer/qel_trackmanager.h"
#include "show/qel_sequencer.h"
#include "show/qel_timeline.h"
#include "support/qel_test_gl.h"
#include "widgets/qel_address_resolver.h"
#include "widgets/qel_pivot.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// The active track and its active layer are the ones the test names.
class one_layer_targets : public qel_no_address_targets {
public:
    // The index -1 stands for "active" in an address. Any other index gives an empty pointer, so
    // an address naming a numbered track does not resolve here.
    widget_ptr track(int index) override { return index == -1 && track_ ? widget_ptr(track_) : widget_ptr(); }
    widget_ptr layer(const widget_ptr& t, int slot) override
    {
        // The layer is given out just for the track above, so a resolver that mixed up the two
        // steps would get nothing.
        return slot == -1 && t.raw() == track_ && layer_ ? widget_ptr(layer_) : widget_ptr();
    }
    qel_track* track_ = nullptr;
    qel_layer* layer_ = nullptr;
};

// Every address below a layer ends at one widget.
class one_widget_targets : public qel_no_address_targets {
public:
    explicit one_widget_targets(qel_widget* w) : widget_(w) {}
    // Index and slot are ignored and the same widget answers both steps, so whatever control an
    // address names, the search goes on from this widget.
    widget_ptr track(int) override { return widget_ptr(widget_); }
    widget_ptr layer(const widget_ptr&, int) override { return widget_ptr(widget_); }

private:
    qel_widget* widget_;
};

// A control that records, whenever it is set, what `read` answers then.
class recorder : public qel_widget {
public:
    int get_type() override { return 1000; }
    // Returns itself for any name, so the last part of an address ends here too, whichever control
    // it names.
    qel_ptr<qel_widget> find_child(const std::string&) override { return qel_ptr<qel_widget>(this); }
    // The value sent is dropped; what counts is the state at the moment of the call. read must be
    // set first, since calling an empty std::function throws.
    void set_value(float) override { seen.push_back(read()); }
    std::function<double()> read;
    std::vector<double> seen;
};

qel_mouse_event mouse(int kind, int x)
{
    qel_mouse_event e;
    e.kind = kind;
    e.x = x;
    // The rectangle runs from x = 100 to x = 300, so a pixel x stands for the fraction (x - 100) /
    // 200: 150 is 0.25 and 250 is 0.75.
    e.target_rect = qel_rect(100.0f, 0.0f, 300.0f, 20.0f);
    return e;
}

}  // namespace

class Timeline : public layer_test {
protected:
    void SetUp() override
    {
        layer_test::SetUp();
        // No channels at all, so these tests do not depend on any sound input.
        qel_timelinesection::analyser_levels = [] { return std::vector<float>(); };
        qel_timelinesection::detector_bpm = [this] { return detector; };
        // Stands in for the motor faders by recording each address and value in the order sent,
        // which the tests compare.
        qel_sequence_container::send_to_motor_fader = [this](const std::string& r, float v) {
            sent.emplace_back(r, v);
        };
    }
    void TearDown() override
    {
        qel_timelinesection::analyser_levels = nullptr;
        qel_timelinesection::detector_bpm = nullptr;
        qel_sequence_container::send_to_motor_fader = nullptr;
        // Tests set this hook and the resolver's targets to things on their own stack. Clearing
        // them here also covers a test that left early at a failed ASSERT, so the next test does
        // not meet a dangling pointer.
        qel_sequence::ask_custom_receiver = nullptr;
        qel_address_resolver::set_targets(nullptr);
        layer_test::TearDown();
    }
    float detector = 0.0f;
    std::vector<std::pair<std::string, float>> sent;
};

TEST_F(Timeline, ASectionRunsSixteenBeatsAndBreakHoldsItWithoutAJump)
{
    qel_timelinesection s;
    // 16 beats of 500 ms each at the starting tempo of 120 BPM.
    EXPECT_DOUBLE_EQ(s.get_length(), 8000.0);
    // The first advance has no earlier time to measure from, so it moves nothing; the next one
    // counts 9500 - 1000 = 8500 ms.
    s.advance(1000.0);
    s.advance(9500.0);
    EXPECT_DOUBLE_EQ(s.get_position(), 500.0) << "8500 ms wraps at 8000";
    s.advance(10500.0);
    EXPECT_DOUBLE_EQ(s.get_position(), 1500.0);

    // The first value of the message is the number of the child that changed and the last is the
    // kind of mouse event. Child 1 is the break button, which holds from its press to its release.
    s.on_child_changed({1.0f, 0.0f, 0.0f, static_cast<float>(qel_mouse_press)});
    s.advance(11500.0);
    s.advance(12500.0);
    EXPECT_DOUBLE_EQ(s.get_position(), 1500.0) << "the clock is consumed while the break holds";
    s.on_child_changed({1.0f, 0.0f, 0.0f, static_cast<float>(qel_mouse_release)});
    // Counted from 12500, the last advance under the break: 500 ms more, from 1500 to 2000. Had
    // the break left the clock at 10500, the position would jump by 2500 ms instead.
    s.advance(13000.0);
    EXPECT_DOUBLE_EQ(s.get_position(), 2000.0);

    s.reset();
    s.advance(50000.0);
    EXPECT_DOUBLE_EQ(s.get_position(), 0.0) << "a reset starts the clock at the next advance";
    s.on_child_changed({0.0f, 0.0f, 0.0f, static_cast<float>(qel_mouse_release)});
    EXPECT_DOUBLE_EQ(s.get_position(), 2000.0) << "a release on the scope goes to the second bar";
    // The cursor follows the position at once, without an advance: 2000 ms of 8000 is column 128
    // of 512.
    EXPECT_EQ(s.get_scope_cursor(), 128);
}

TEST_F(Timeline, TheNavigatorGrabsEdgesWithinTenPixelsAndKeepsItsWindowSound)
{
    qel_timeline_navigator n;
    // Puts the window back before each case, so no case depends on where the drag before it ended.
    auto set_view = [&n](double start, double width) {
        n.reset();
        n.view_start = start;
        n.view_width = width;
    };
    struct press_case {
        int x;
        int mode;
    };
    // The window 0.25 + 0.5 spans the pixels 150 to 250 of 100 .. 300.
    for (const press_case& c : {press_case{140, qel_timeline_navigator::left_edge},
                                press_case{139, qel_timeline_navigator::none},
                                press_case{160, qel_timeline_navigator::left_edge},
                                press_case{200, qel_timeline_navigator::whole},
                                press_case{261, qel_timeline_navigator::none},
                                press_case{255, qel_timeline_navigator::right_edge}}) {
        set_view(0.25, 0.5);
        n.handle_mouse_event(mouse(qel_mouse_press, c.x));
        EXPECT_EQ(n.get_drag_mode(), c.mode) << "press at " << c.x;
    }

    set_view(0.25, 0.5);
    n.handle_mouse_event(mouse(qel_mouse_press, 200));
    // 200 pixels to the right are a whole 1.0, so the start would be 1.25 and is held at 1. The
    // end may then lie past 1, at 1.5.
    n.handle_mouse_event(mouse(qel_mouse_drag, 400));
    EXPECT_EQ(n.get_view(), (std::pair<double, double>{1.0, 0.5})) << "the start stops at 1, the width stays";

    set_view(0.25, 0.5);
    n.handle_mouse_event(mouse(qel_mouse_press, 250));
    // Pixel 400 is the fraction 1.5, and pixel 100 below is 0, left of the start at 0.25. Both
    // moves are refused as a whole, not cut to the limit.
    n.handle_mouse_event(mouse(qel_mouse_drag, 400));
    EXPECT_EQ(n.get_view(), (std::pair<double, double>{0.25, 0.5})) << "an end past 1 changes nothing";
    n.handle_mouse_event(mouse(qel_mouse_drag, 100));
    EXPECT_EQ(n.get_view(), (std::pair<double, double>{0.25, 0.5})) << "an end before the start changes nothing";
    // The refused moves did not end the drag and left nothing behind: pixel 270 is 0.85, so the
    // width is 0.85 - 0.25 = 0.6.
    n.handle_mouse_event(mouse(qel_mouse_drag, 270));
    EXPECT_NEAR(n.get_view().second, 0.6, 1e-6);

    set_view(0.25, 0.5);
    n.handle_mouse_event(mouse(qel_mouse_press, 150));
    // The left edge moves and the right one stays at 0.75: the start becomes (130 - 100) / 200 =
    // 0.15 and the width grows to 0.6 to match.
    n.handle_mouse_event(mouse(qel_mouse_drag, 130));
    EXPECT_NEAR(n.get_view().first, 0.15, 1e-6);
    EXPECT_NEAR(n.get_view().second, 0.6, 1e-6);
    n.handle_mouse_event(mouse(qel_mouse_double_click, 130));
    EXPECT_EQ(n.get_view(), (std::pair<double, double>{0.0, 1.0}));
}

TEST_F(Timeline, TheRulerFormatFollowsTheShownSpan)
{
    // Each limit belongs to the longer format: a span of exactly 60000 ms already shows minutes,
    // and one of exactly 3600000 ms shows hours.
    EXPECT_STREQ(qel_timeline::ruler_format(59999.0), "%Ss:%lms");
    EXPECT_STREQ(qel_timeline::ruler_format(60000.0), "%M:%Ss");
    EXPECT_STREQ(qel_timeline::ruler_format(3599999.0), "%M:%Ss");
    EXPECT_STREQ(qel_timeline::ruler_format(3600000.0), "%H:%M:%Ss");
}

TEST_F(Timeline, PlayingMovesTheFractionAndStepFirstResetsAndStops)
{
    qel_timeline t;
    ASSERT_EQ(t.section_count(), 1u);
    t.advance(1000.0);
    t.advance(3000.0);
    EXPECT_DOUBLE_EQ(t.play_fraction(), 0.0) << "a stopped timeline does not move";
    t.play_button.set_running(true);
    // The clock starts here, not at the last call while stopped. Counting from 3000 would give
    // 4000 / 8000 instead of the 2000 / 8000 expected below.
    t.advance(5000.0);
    t.advance(7000.0);
    EXPECT_DOUBLE_EQ(t.play_fraction(), 2000.0 / 8000.0);
    // Child 1 of a timeline is the step-first button; its release both stops the play button and
    // takes the section back to 0.
    t.on_child_changed({1.0f, 0.0f, 0.0f, static_cast<float>(qel_mouse_release)});
    EXPECT_FALSE(t.is_playing());
    EXPECT_DOUBLE_EQ(t.play_fraction(), 0.0);
    // Released again while stopped, it still resets.
    t.section(0).set_position(1000.0);
    t.on_child_changed({1.0f, 0.0f, 0.0f, static_cast<float>(qel_mouse_release)});
    EXPECT_DOUBLE_EQ(t.section(0).get_position(), 0.0);
}

TEST_F(Timeline, SequenceAddressesComeFromTheShownTarget)
{
    qel_sequence s;
    struct address_case {
        const char* shown;
        const char* address;
    };
    // The address ends in the text after the last blank of the shown entry. The number in the
    // entry is not used: the address names the active layer, and a "Clip" entry puts "clip/"
    // before the control.
    for (const address_case& c :
         {address_case{"Layer 1 - Scale", "/qel/track/active/layer/active/Scale"},
          address_case{"Clip 1 - Speed", "/qel/track/active/layer/active/clip/Speed"},
          address_case{"Custom ...", "/qel/track/active/layer/active/..."}}) {
        s.target_list.set_selection_by_text(c.shown);
        EXPECT_EQ(s.target_address(), c.address) << c.shown;
    }
    // A custom receiver that ends in a blank names the layer itself; a
    // cancelled prompt adds an empty entry and shows it.
    std::vector<std::string> answers{"Layer 3 - ScaleXY ", ""};
    // Hands out the answers in turn, the empty one as a cancelled prompt. It must not be called
    // more often than there are answers, since front() on an empty vector is undefined.
    qel_sequence::ask_custom_receiver = [&answers]() -> std::optional<std::string> {
        std::string a = answers.front();
        answers.erase(answers.begin());
        if (a.empty())
            return std::nullopt;
        return a;
    };
    // The target list is shared by all sequences and keeps what is added to it, so the test counts
    // from the size found here.
    const size_t before = qel_sequence::shared_targets().size();
    for (const char* expected : {"/qel/track/active/layer/active/", "/qel/track/active/layer/active/"}) {
        // Selected again in each round, because the round before left its new entry selected.
        s.target_list.set_selection_by_text("Custom ...");
        s.on_child_changed({0.0f, 0.0f, 0.0f, static_cast<float>(qel_mouse_release)});
        EXPECT_EQ(s.target_address(), expected);
    }
    ASSERT_EQ(qel_sequence::shared_targets().size(), before + 2);
    EXPECT_EQ(qel_sequence::shared_targets().back(), "");
    // Two entries were added at the indices before and before + 1, and the second one is shown.
    EXPECT_EQ(s.target_list.get_selection(), static_cast<int>(before + 1));

    s.mode_list.set_selection(2);
    // Child 1 is the mode list and child 0, used above, the target list. The curve takes over the
    // mode when the list reports its release, not when the selection is set.
    s.on_child_changed({1.0f, 0.0f, 0.0f, static_cast<float>(qel_mouse_release)});
    EXPECT_EQ(s.curve.get_curve_mode(), 2);
    s.mode_list.set_selection(0);
    s.on_child_changed({1.0f, 0.0f, 0.0f, static_cast<float>(qel_mouse_press)});
    EXPECT_EQ(s.curve.get_curve_mode(), 2) << "only releases count";
}

TEST_F(Timeline, ASequenceSetsTheActiveLayersControlToItsCurve)
{
    qel_track* track = new_track();
    qel_layer* layer = place(track, 0, nullptr);
    one_layer_targets targets;
    targets.track_ = track;
    targets.layer_ = layer;
    // The targets are not owned by the resolver; they have to live as long as a sequence may still
    // apply.
    qel_address_resolver::set_targets(&targets);

    qel_sequence s;
    s.target_list.set_selection_by_text("Layer 1 - Opacity");
    // The fractions do not rise in order, so the value has to come from the fraction given and not
    // from a position that runs on.
    for (double f : {0.75, 0.3, 0.45}) {
        s.apply(f);
        EXPECT_NEAR(layer->opacity.get_value_in_range(), s.curve.evaluate(f), 1e-3) << f;
        EXPECT_DOUBLE_EQ(s.get_play_position(), f);
    }
    // Guards against a pass in which the curve and the control are both 0 throughout.
    EXPECT_GT(layer->opacity.get_value_in_range(), 0.0);
}

TEST_F(Timeline, ActiveMembersAreTheNewestAndNeverOnesThatWentAway)
{
    auto first = std::make_unique<qel_timeline>();
    auto second = std::make_unique<qel_timeline>();
    // Making a timeline makes it the active one. When the active one is destroyed, another that is
    // still alive takes its place, and null is left after the last.
    EXPECT_EQ(qel_timeline::get_active(), second.get());
    first->set_active(first.get());
    EXPECT_EQ(qel_timeline::get_active(), first.get());
    first.reset();
    EXPECT_EQ(qel_timeline::get_active(), second.get());
    second.reset();
    EXPECT_EQ(qel_timeline::get_active(), nullptr);

    EXPECT_THROW(
        {
            try {
                qel_sequence_container c(nullptr);
            } catch (const char* what) {
                EXPECT_STREQ(what, "Null pointer");
                // Thrown again after the text is checked, so that EXPECT_THROW still sees the
                // exception and its type.
                throw;
            }
        },
        const char*);
    // The constructor that threw must leave neither the container nor a sequence of it registered
    // as active, or later lookups would reach freed memory.
    EXPECT_EQ(qel_sequence_container::get_active(), nullptr);
    EXPECT_EQ(qel_sequence::get_active(), nullptr);
}

TEST_F(Timeline, ActivatingAContainerEchoesItsPointsToMotorFadersOnlyWhenAskedTo)
{
    // Made while the setting is still off, so becoming active sends nothing; it is used again
    // below with the setting on.
    qel_sequence_container quiet;
    EXPECT_TRUE(sent.empty());
    settings().set_bool("/io/midi/", "send_to_motorfader", true);
    qel_sequence_container c;
    EXPECT_EQ(qel_sequence::get_active(), &c.sequence(0));
    const std::string base = "/qel/sequencer/timeline/active/sequence_container/active/sequence/active/pivot/";
    // Four pivots send x and then y each, so pivot n fills the entries 2n - 2 and 2n - 1.
    // Addresses count pivots from 1 and the vector from 0: ".../pivot/4" is pivots[3].
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[0].first, base + "1/xposition");
    EXPECT_EQ(sent[1].first, base + "1/yposition");
    EXPECT_EQ(sent[7].first, base + "4/yposition");
    const auto& pivots = c.sequence(0).curve.pivots();
    EXPECT_FLOAT_EQ(sent[6].second, pivots[3]->transX);
    EXPECT_FLOAT_EQ(sent[7].second, pivots[3]->transY);

    // Emptied so that the count below covers just what the release sends.
    sent.clear();
    quiet.handle_mouse_event(mouse(qel_mouse_release, 0));
    EXPECT_EQ(qel_sequence_container::get_active(), &quiet);
    EXPECT_EQ(sent.size(), 8u) << "a release makes it active";
}

TEST_F(Timeline, TheSequencerWalksToAPivotAndAdvancesEveryTimelineBeforeApplying)
{
    qel_sequencer sequencer;
    EXPECT_EQ(sequencer.timeline_count(), 1u);
    sequencer.create_button.on_child_changed({0.0f, 0.0f, 0.0f, 0.0f});
    // The release from child 0 is what adds a timeline; the button's own message before it and the
    // press after it add none, which makes two in all.
    sequencer.on_child_changed({0.0f, 0.0f, 0.0f, static_cast<float>(qel_mouse_release)});
    sequencer.on_child_changed({0.0f, 0.0f, 0.0f, static_cast<float>(qel_mouse_press)});
    ASSERT_EQ(sequencer.timeline_count(), 2u);

    auto lookup = [&sequencer](const std::string& address) {
        // The address starts below the sequencer, without "/qel/sequencer/", because resolve is
        // called on the sequencer itself.
        qel_address_tokens tokens = qel_address_tokens::from_address(address);
        return sequencer.resolve(tokens);
    };
    EXPECT_FALSE(lookup("timeline/active/sequence_container/active/sequence/active/pivot/1/xposition"))
        << "no container yet";
    qel_timeline& upper = sequencer.timeline(0);
    qel_timeline& lower = sequencer.timeline(1);
    ASSERT_EQ(qel_timeline::get_active(), &lower);
    // The newest timeline is the active one, so giving it a container is enough for the address
    // that just failed to resolve.
    lower.adopt_container(std::make_unique<qel_sequence_container>());
    // The words are matched without regard to case. The widget found is a child of the pivot, and
    // the "2" in the address is index 1 of the vector.
    const qel_ptr<qel_widget> y2 = lookup("TIMELINE/Active/sequence_container/ACTIVE/sequence/active/pivot/2/yposition");
    ASSERT_TRUE(y2);
    EXPECT_EQ(y2->get_parent().raw(), lower.container(0).sequence(0).curve.pivots()[1].raw());
    // Neither a word other than "active" in place of an index nor an unknown part such as "handle"
    // falls back to something else; the result is empty.
    EXPECT_FALSE(lookup("timeline/first"));
    EXPECT_FALSE(lookup("timeline/active/sequence_container/active/sequence/active/handle/1"));

    // The upper timeline's sequence reads where the lower one stands when
    // it applies: by then every timeline has advanced.
    recorder probe;
    probe.read = [&lower] { return lower.section(0).get_position(); };
    one_widget_targets targets(&probe);
    qel_address_resolver::set_targets(&targets);
    upper.adopt_container(std::make_unique<qel_sequence_container>());
    upper.play_button.set_running(true);
    lower.play_button.set_running(true);
    for (int clock : {1000, 3000}) {
        // update() takes its time from this clock, so it is set first. The first round starts the
        // sections' clocks at 1000, and the second moves them by 2000 ms.
        set_clock(clock);
        sequencer.update();
    }
    ASSERT_GE(probe.seen.size(), 2u);
    EXPECT_DOUBLE_EQ(probe.seen.back(), 2000.0);
}

TEST_F(Timeline, APatchLetGoOverTheReceivingButtonPlaysAndBecomesTheLastContainer)
{
    std::vector<qel_patch*> loaded;
    qel_mixer_room_hooks().set_current_patch = [&loaded](qel_patch* p, int) { loaded.push_back(p); };
    // Joins the mixer to the show for this test: a patch let go over a widget reaches
    // add_from_patch if that widget is a receiving button, and is ignored otherwise.
    qel_mixer_room_hooks().patch_onto_sequence_receiver = [](qel_patch* p, qel_widget* receiver) {
        if (auto* button = dynamic_cast<qel_patchreceiving_textbutton*>(receiver))
            qel_sequence_container::add_from_patch(*button, p);
    };
    ASSERT_TRUE(g_trackmanager->get_active_track());
    qel_timeline t;
    t.adopt_container(std::make_unique<qel_sequence_container>());
    qel_patch patch;
    patch.title.set_text("warm light");
    // Let go over the button, as the widget pass reports it.
    g_widgetreg->drop_target = qel_ptr<qel_widget>(&t.patch_button);
    qel_mouse_event release;
    release.kind = qel_mouse_release;
    patch.handle_mouse_event(release);
    EXPECT_EQ(loaded, std::vector<qel_patch*>{&patch});
    // The container adopted at the start stays at index 0, and the patch's own is added behind it,
    // named after the patch.
    ASSERT_EQ(t.container_count(), 2u);
    EXPECT_EQ(t.container(1).title.get_text(), "warm light");
    EXPECT_EQ(qel_sequence_container::get_active(), &t.container(1));
}
