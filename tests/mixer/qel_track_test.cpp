// Tracks without GL: placing and releasing layers, the layer pool against
// the frame counter, chained layers, OSC, the "Track" element, mouse links
// and the generated program texts.
#include "qel_layer_fixture.h"

#include "widgets/qel_control_links.h"
#include "widgets/qel_route.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
// The document text of the element's children; widget ids differ from
// object to object and are masked.
std::string text_of(const TiXmlElement& root)
{
    // Accept prints the root element along with its children. The pattern needs a value made of
    // digits, so id="12" is masked while from_id="/qel/track/1/Fader" stays and still takes part
    // in a comparison.
    TiXmlPrinter printer;
    root.Accept(&printer);
    return std::regex_replace(printer.Str(), std::regex("id=\"[0-9]+\""), "id=\"#\"");
}

// A widget that is nothing but its type. The tests put it in drop_target, once to stand for a drag
// in progress and once as the facet a track is dropped on.
class facet_widget : public qel_widget {
public:
    int get_type() override { return qel_type_mapfacet; }
};
}

class Track : public layer_test {
protected:
    // A bare pointer into the current g_trackmanager. A test that replaces the manager has to
    // fetch its tracks again.
    qel_track* first() { return g_trackmanager->get_track(0).raw(); }
    // A snapshot of the stack, one entry for each slot. Comparing two snapshots shows that a
    // refused add_layer neither moved nor replaced a layer.
    std::vector<qel_layer*> slots(qel_track* t)
    {
        std::vector<qel_layer*> v;
        for (int i = 0; i < qel_track::slot_count; ++i)
            v.push_back(t->get_layer(i).raw());
        return v;
    }
};

TEST_F(Track, AddLayerTakesTheSlotItIsGivenOrTheFirstFreeOne)
{
    qel_track* t = first();
    qel_clip* clip = new_clip(new_media(64, 64));
    for (int i = 0; i < qel_track::slot_count; ++i) {
        // -33 asks for the first free slot. The slots fill from 0 upwards here, so call i has to
        // land in slot i.
        const qel_ptr<qel_layer> layer = t->add_layer(clip, -33);
        ASSERT_TRUE(layer);
        EXPECT_EQ(layer->get_position_in_stack(), i);
        EXPECT_EQ(layer->get_track().raw(), t);
        EXPECT_TRUE(layer->shows_clip(clip));
        EXPECT_EQ(t->get_active_slot(), i) << "a new layer is the active one";
    }
    const std::vector<qel_layer*> full = slots(t);
    EXPECT_TRUE(t->add_layer(clip, -33).is_null()) << "no free slot";
    EXPECT_EQ(slots(t), full);

    // An occupied slot: the old layer goes at once.
    const qel_ptr<qel_layer> old = t->get_layer(3);
    const qel_ptr<qel_layer> fresh = t->add_layer(clip, 3);
    // The qel_ptr turns null when its layer is deleted. Replacing a layer therefore deletes it
    // inside add_layer, whereas release_layer leaves the deletion to maintain_layer_pool.
    EXPECT_TRUE(old.is_null());
    EXPECT_EQ(t->get_layer(3), fresh);
    EXPECT_EQ(t->get_active_slot(), 3);

    // A negative slot means the bottom one; 8 is refused before anything
    // changes.
    const qel_ptr<qel_layer> bottom = t->add_layer(nullptr, -5);
    // -5 ends up in slot 0; of the two negative numbers used here, -33 alone means a search for a
    // free slot. A null clip still gives a layer.
    EXPECT_EQ(t->get_layer(0), bottom);
    const std::vector<qel_layer*> before = slots(t);
    // add_layer draws on the pool, so the pool count is compared too: a refusal that came after a
    // layer had been taken out would show here.
    const size_t pooled = t->pooled_layer_count();
    EXPECT_THROW(t->add_layer(clip, 8), std::out_of_range);
    EXPECT_EQ(slots(t), before);
    EXPECT_EQ(t->pooled_layer_count(), pooled);
    EXPECT_EQ(t->get_active_slot(), 0);

    // Through the track manager the track becomes the active one.
    const qel_ptr<qel_layer> other = g_trackmanager->add_layer(clip, 1, -33);
    EXPECT_EQ(g_trackmanager->get_active_track_index(), 1);
    EXPECT_EQ(g_trackmanager->get_active_track_layer(0), other);
    // Track 0 still has all eight slots occupied. Counts of 1 used and 7 free therefore describe
    // the active track, not the whole mixer.
    EXPECT_EQ(g_trackmanager->get_used_layer_count(), 1);
    EXPECT_EQ(g_trackmanager->get_free_layer_count(), 7);
    EXPECT_TRUE(g_trackmanager->add_layer(clip, 2, -33).is_null()) << "no third track";
}

TEST_F(Track, ReleasedLayersLiveUntilTheNextFramesPoolUpkeepOnePerFrame)
{
    qel_track* t = first();
    // With a pool size of 0 the upkeep has no spare layers to make, which leaves its deletions to
    // be watched alone.
    settings().set_int("/performance/layer/", "layer_pool_size", 0);
    qel_ptr<qel_layer> in2 = t->add_layer(nullptr, 2);
    qel_ptr<qel_layer> in5 = t->add_layer(nullptr, 5);
    ASSERT_EQ(t->get_active_slot(), 5);
    EXPECT_TRUE(t->release_layer(in2.raw()));
    EXPECT_EQ(t->get_active_slot(), 5) << "releasing slot 2 leaves slot 5 active";
    EXPECT_TRUE(t->get_layer(2).is_null());
    // The layer object still exists at this point. The result is false because no slot holds it,
    // not because the pointer is null.
    EXPECT_FALSE(t->release_layer(in2.raw())) << "it stands on no slot any more";
    EXPECT_TRUE(t->release_layer(in5.raw()));
    EXPECT_EQ(t->get_active_slot(), -33) << "the last layer gone, none is active";
    // Both layers outlive their release, so a pointer taken earlier in the frame still refers to a
    // living object until the upkeep runs.
    EXPECT_FALSE(in2.is_null());
    EXPECT_FALSE(in5.is_null());
    t->maintain_layer_pool(false);
    // Each is_null() counts as 0 or 1. A sum of 1 asks for one deletion without fixing which of
    // the two layers goes first.
    EXPECT_EQ(in2.is_null() + in5.is_null(), 1) << "one deletion per frame";
    t->maintain_layer_pool(false);
    EXPECT_TRUE(in2.is_null());
    EXPECT_TRUE(in5.is_null());
    // The manager returns how many layers it released, and a null track and layer give 0.
    EXPECT_EQ(g_trackmanager->release_layer(nullptr, nullptr), 0);
}

// The layer panel shows the active layer. A released active layer hands
// that on to the nearest remaining one, below before above; releasing
// another layer keeps the active one; releasing them all leaves none.
TEST_F(Track, AReleasedActiveLayerHandsThePanelToItsNearestNeighbour)
{
    // All numbers are slots, and expected is the active slot after the release. With {1, 3, 6} and
    // slot 3 released, slot 1 is two away and slot 6 three away, so 1 takes over. In {2, 3, 4}
    // both neighbours are one away and the lower one wins.
    const struct {
        std::vector<int> occupied;
        int active, released, expected;
    } rows[] = {
        {{1, 3, 6}, 3, 3, 1},  // below is nearer
        {{1, 3, 6}, 1, 1, 3},  // nothing below
        {{1, 3, 6}, 6, 6, 3},
        {{2, 3, 4}, 3, 3, 2},  // as near both ways: below
        {{1, 3, 6}, 6, 3, 6},  // another layer goes: the active one stays
        {{0, 7}, 0, 0, 7},
        {{5}, 5, 5, -33},
    };
    qel_track* t = first();
    for (const auto& r : rows) {
        SCOPED_TRACE("active " + std::to_string(r.active) + ", released " + std::to_string(r.released));
        // The rows share one track, so the layers of the row before have to go first; otherwise
        // they would count as neighbours.
        t->release_all_layers();
        EXPECT_EQ(t->get_active_slot(), -33);
        for (int slot : r.occupied)
            t->add_layer(new_clip(new_media(64, 64)), slot);
        // add_layer makes each new layer active, so the row's own choice has to come after the
        // loop. Without this line {1, 3, 6} would start with slot 6 active every time.
        t->set_active_slot(r.active);
        ASSERT_EQ(t->get_active_slot(), r.active);
        const qel_ptr<qel_layer> released = t->get_layer(r.released);
        ASSERT_EQ(g_trackmanager->release_layer(t, released.raw()), 1);
        EXPECT_EQ(t->get_active_slot(), r.expected);
        if (r.expected >= 0) {
            EXPECT_TRUE(t->get_active_layer()) << "the panel has a layer to show";
        }
    }
}

TEST_F(Track, ThePoolFillsOneLayerEveryTwentyFifthFrameWhileNothingIsDragged)
{
    qel_track* t = first();
    settings().set_int("/performance/layer/", "layer_pool_size", 10);
    std::vector<int> growth_frames;
    // 250 frames hold ten multiples of 25, which is just enough to bring an empty pool to the ten
    // layers set above.
    for (int frame = 1; frame <= 250; ++frame) {
        // The upkeep reads this global frame counter, so the test steps it by hand and puts it
        // back to 0 at the end for the tests that follow.
        qel_frame_count = frame;
        const size_t before = t->pooled_layer_count();
        t->maintain_layer_pool(false);
        if (t->pooled_layer_count() != before)
            growth_frames.push_back(frame);
    }
    EXPECT_EQ(growth_frames, (std::vector<int>{25, 50, 75, 100, 125, 150, 175, 200, 225, 250}));
    EXPECT_EQ(t->pooled_layer_count(), 10u);

    // A pooled layer is what the next add_layer takes.
    const size_t pooled = t->pooled_layer_count();
    t->add_layer(nullptr, 0);
    // The pool is now one short of its size, which gives the drag check below something to fill.
    EXPECT_EQ(t->pooled_layer_count(), pooled - 1);

    // Never while a drag goes on.
    facet_widget target;
    g_widgetreg->drop_target = qel_ptr<qel_widget>(&target);
    // 275 is 11 times 25, a frame on which a fill is due. The drop target is then the one thing
    // that can hold it back.
    qel_frame_count = 275;
    t->maintain_layer_pool(false);
    EXPECT_EQ(t->pooled_layer_count(), pooled - 1);
    g_widgetreg->drop_target = nullptr;
    // Still frame 275: the fill comes as soon as the drop target is gone. The fill skipped a
    // moment ago does not block it.
    t->maintain_layer_pool(false);
    EXPECT_EQ(t->pooled_layer_count(), pooled);
    qel_frame_count = 0;
}

TEST_F(Track, ChainedLayersCopyTheTransformFadersOnly)
{
    qel_track* t = first();
    qel_layer* a = t->add_layer(nullptr, 0).raw();
    qel_layer* b = t->add_layer(nullptr, 1).raw();
    qel_layer* c = t->add_layer(nullptr, 2).raw();
    qel_layer* loose = t->add_layer(nullptr, 3).raw();
    for (qel_layer* l : {a, b, c})
        t->set_layer_chained(l, true);
    a->opacity.set_value(0.3f);
    // Naming qel_widget:: calls that class's get_value directly and passes by any override in the
    // slider classes.
    EXPECT_FLOAT_EQ(b->opacity.qel_widget::get_value(), 0.3f);
    EXPECT_FLOAT_EQ(c->opacity.qel_widget::get_value(), 0.3f);
    EXPECT_FLOAT_EQ(loose->opacity.qel_widget::get_value(), 1.0f);
    // The chain has no leader: b moves a and c just as a moved b and c before.
    b->rotation.set_value(0.9f);
    EXPECT_FLOAT_EQ(a->rotation.qel_widget::get_value(), 0.9f);
    EXPECT_FLOAT_EQ(c->rotation.qel_widget::get_value(), 0.9f);

    // A fader with another report id is not copied.
    qel_layerslider other;
    other.set_receiver(qel_ptr<qel_widget>(static_cast<qel_widget*>(a)), qel_layer_report_chain);
    // 0.05 is a value that no slider of b or c holds, so finding it there would prove a copy.
    other.qel_widget::set_value(0.05f);
    // Called directly with a as the source, so b and c are the layers that would receive the
    // value.
    t->propagate_chained_value(other, a);
    for (qel_layer* l : {b, c})
        for (qel_slider_ext* s : l->sliders)
            EXPECT_NE(s->qel_widget::get_value(), 0.05f) << s->get_label();

    // Out of the chain, out of the copying.
    t->set_layer_chained(c, false);
    a->opacity.set_value(0.6f);
    EXPECT_FLOAT_EQ(b->opacity.qel_widget::get_value(), 0.6f);
    // c keeps the 0.3 it got from the first copy. Leaving the chain does not reset a fader.
    EXPECT_FLOAT_EQ(c->opacity.qel_widget::get_value(), 0.3f);
}

TEST_F(Track, OscPullsDownWithoutArgumentSetsNumbersAndAnswersPreview)
{
    qel_track* t = first();
    // These two helpers build one OSC argument each, of type 'f' for a float or 's' for a string.
    const auto f = [](float v) {
        qel_osc_argument a;
        a.type = 'f';
        a.f = v;
        return a;
    };
    const auto s = [](const char* text) {
        qel_osc_argument a;
        a.type = 's';
        a.s = text;
        return a;
    };
    EXPECT_TRUE(t->handle_osc_message({}, ""));
    // A message without arguments counts as the value 0, which pulls the fader all the way down.
    EXPECT_FLOAT_EQ(t->get_value(), 0.0f);
    EXPECT_TRUE(t->handle_osc_message({f(0.7f)}, ""));
    EXPECT_FLOAT_EQ(t->get_value(), 0.7f);
    // The second parameter is the message id. A leading argument equal to it is stepped over, so
    // 0.2 is read as the value.
    EXPECT_TRUE(t->handle_osc_message({s("id"), f(0.2f)}, "id")) << "the message id is skipped";
    EXPECT_FLOAT_EQ(t->get_value(), 0.2f);

    render_w = 640;
    render_h = 360;
    EXPECT_TRUE(t->handle_osc_message({s("PREVIEW")}, ""));
    ASSERT_EQ(preview_requests.size(), 1u);
    // The cast to qel_previewable has to come before the one to void. With several base classes
    // that part of the track can lie at another address than the track itself, and the two bare
    // addresses would then differ.
    EXPECT_EQ(preview_requests[0].owner, static_cast<const void*>(static_cast<qel_previewable*>(t)));
    // 1024 and 512 are the next powers of two above 640 and 360, which makes u 0.625 and v
    // 0.703125.
    EXPECT_DOUBLE_EQ(preview_requests[0].u, 640.0 / 1024.0);
    EXPECT_DOUBLE_EQ(preview_requests[0].v, 360.0 / 512.0);
    EXPECT_EQ(preview_requests[0].quality, 80);

    EXPECT_FALSE(t->handle_osc_message({s("load")}, ""));
    qel_osc_argument blob;
    blob.type = 'b';
    EXPECT_FALSE(t->handle_osc_message({blob}, ""));
    // Neither the unknown word nor the blob touched the fader, and the next line shows that no
    // second preview was asked for.
    EXPECT_FLOAT_EQ(t->get_value(), 0.2f);
    EXPECT_EQ(preview_requests.size(), 1u);
}

TEST_F(Track, TheTrackElementRoundTripsAndLoadsQuietly)
{
    qel_track* t = first();
    qel_track* partner = g_trackmanager->get_track(1).raw();
    t->mode_choice().set_selection(2);
    t->set_value(0.25f);
    TiXmlElement saved("root");
    t->save_xml(&saved);
    const TiXmlElement* e = saved.FirstChildElement("Track");
    ASSERT_NE(e, nullptr);
    std::vector<std::string> children;
    for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
        children.push_back(c->Value());
    // The order counts as well as the names. This fader has no route and there is no Fader
    // element; the route test below finds one after the other children.
    EXPECT_EQ(children, (std::vector<std::string>{"Layermodes", "Crossfade", "InnerWidget"}));
    EXPECT_STREQ(e->FirstChildElement("Layermodes")->FirstChildElement()->Value(), "Choice2");
    EXPECT_STREQ(e->FirstChildElement("Crossfade")->FirstChildElement()->Value(), "Choice");
    EXPECT_STREQ(e->Attribute("Value"), "0.25");

    // Into a fresh track outside the pair: same text, nobody told.
    qel_track fresh;
    // Cleared first, so that is_dirty() further down tells what load_xml did and not what
    // construction did.
    fresh.set_dirty(false);
    const float partner_before = partner->get_value();
    fresh.load_xml(e, 1);
    EXPECT_EQ(fresh.get_wipe_mode(), 2);
    EXPECT_TRUE(fresh.get_crossfade_switch());
    EXPECT_FLOAT_EQ(fresh.get_value(), 0.25f);
    EXPECT_FALSE(fresh.is_dirty());
    // The loaded crossfade switch is on, yet loading does not enter the track into the pair.
    EXPECT_EQ(g_trackmanager->crossfade_pair().size(), 2u);
    EXPECT_FLOAT_EQ(partner->get_value(), partner_before) << "a track outside the pair moves no partner";
    TiXmlElement again("root");
    fresh.save_xml(&again);
    EXPECT_EQ(text_of(again), text_of(saved));

    // During start-up the value is not taken.
    qel_track starting;
    // A global flag, put back right after the load so that the checks and later tests run in the
    // normal state.
    qel_starting_up = true;
    starting.load_xml(e, 1);
    qel_starting_up = false;
    // 1.0 is the value a new track starts with; the stored 0.25 was passed over, while the wipe
    // mode was still taken from the same element.
    EXPECT_FLOAT_EQ(starting.get_value(), 1.0f);
    EXPECT_EQ(starting.get_wipe_mode(), 2);
}

// A route from one track's fader to another's is kept with the tracks and
// comes back whichever track loads first; loading the same tracks again
// keeps one route.
TEST_F(Track, AFadersRouteComesBackWithTheTracksInEitherLoadOrder)
{
    // Looks the fader up at each call, because the loop below deletes the manager and a kept
    // reference would point into the old one.
    const auto fader = [](int n) -> qel_slider& { return g_trackmanager->get_track(n)->fader(); };
    // Off, so that only the route moves track 2's fader.
    const auto no_crossfade = [] {
        // The crossfade hands the partner 1 minus the value, the same as the route's formula. With
        // it on, the 0.75 at the end would not tell which of the two had moved the fader.
        for (int n : {0, 1})
            g_trackmanager->get_track(n)->set_crossfade_switch(false);
    };
    no_crossfade();
    fader(0).connect_to(qel_ptr<qel_widget>(&fader(1)));
    fader(0).get_outgoing_route(0)->set_expression("1 - x");
    TiXmlElement saved("Tracks");
    for (int n : {0, 1})
        g_trackmanager->get_track(n)->save_xml(&saved);
    const TiXmlElement* first = saved.FirstChildElement("Track");
    const TiXmlElement* second = first->NextSiblingElement("Track");
    const TiXmlElement* fader_element = first->FirstChildElement("Fader");
    ASSERT_NE(fader_element, nullptr);
    ASSERT_STREQ(first->LastChild()->Value(), "Fader") << "after everything an older reader knows";
    const TiXmlElement* route = fader_element->FirstChildElement("InnerWidget")->FirstChildElement("Route");
    ASSERT_NE(route, nullptr);
    EXPECT_STREQ(route->Attribute("Function"), "1 - x");
    // Both ends are stored as addresses that count from 1, so the track at index 0 appears as
    // track/1.
    EXPECT_STREQ(route->Attribute("from_id"), "/qel/track/1/Fader");
    EXPECT_STREQ(route->Attribute("to_id"), "/qel/track/2/Fader");

    for (const bool second_first : {false, true}) {
        SCOPED_TRACE(second_first ? "track 2 loads first" : "track 1 loads first");
        // A new manager for each order, so no route from the round before can be mistaken for a
        // loaded one. The saved elements belong to this test and outlive it.
        delete g_trackmanager;
        g_trackmanager = new qel_trackmanager(shipped_mode_folder());
        no_crossfade();
        // Loading twice under different generation numbers is the repeat that must not add a
        // second route.
        for (int generation : {7, 8})
            for (int n : second_first ? std::vector<int>{1, 0} : std::vector<int>{0, 1})
                g_trackmanager->get_track(n)->load_xml(n == 0 ? first : second, generation);
        ASSERT_EQ(fader(0).outgoing_route_count(), 1u);
        EXPECT_EQ(fader(1).incoming_route_count(), 1u);
        EXPECT_EQ(fader(0).get_outgoing_route(0)->get_expression(), "1 - x");
        fader(0).set_value(0.25f);
        // update() sends the fader's value through its route: 1 - 0.25 gives 0.75 on track 2.
        fader(0).update();
        EXPECT_FLOAT_EQ(fader(1).get_value(), 0.75f);
    }
}

TEST_F(Track, PressActivatesAndReleaseOverAFacetLinksTheTrack)
{
    qel_track* second = g_trackmanager->get_track(1).raw();
    qel_mouse_event e;
    e.kind = qel_mouse_press;
    second->handle_mouse_event(e);
    EXPECT_EQ(g_trackmanager->get_active_track_index(), 1);

    std::vector<std::pair<qel_widget*, qel_widget*>> links;
    // The linker is a global hook and this lambda refers to the local links, so it is cleared
    // before the test ends.
    qel_facet_linker = [&](const qel_ptr<qel_widget>& facet, const qel_ptr<qel_widget>& control) {
        links.emplace_back(facet.raw(), control.raw());
    };
    facet_widget facet;
    test_clip not_a_facet;
    e.kind = qel_mouse_release;
    // Three releases over an ordinary clip, the track itself and a facet. One link is expected,
    // from the last.
    for (qel_widget* target : {static_cast<qel_widget*>(&not_a_facet), static_cast<qel_widget*>(second),
                               static_cast<qel_widget*>(&facet)}) {
        g_widgetreg->drop_target = qel_ptr<qel_widget>(target);
        // The release goes to the track where the press happened; what lies under the mouse is
        // known from drop_target.
        second->handle_mouse_event(e);
    }
    g_widgetreg->drop_target = nullptr;
    qel_facet_linker = nullptr;
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0], std::make_pair(static_cast<qel_widget*>(&facet), static_cast<qel_widget*>(second)));
}

TEST_F(Track, ChoosingAWipeModeMarksTheTrackChanged)
{
    qel_track* t = first();
    t->set_dirty(false);
    t->mode_choice().set_selection(1);
    // The report is delivered by hand after the selection has changed. Its value is 0.0 while the
    // mode becomes 1, so the mode comes from the choice and not from the report.
    t->on_child_changed({qel_track::report_mode, 0.0f, 0.0f, qel_mouse_release});
    EXPECT_TRUE(t->is_dirty());
    EXPECT_EQ(t->get_wipe_mode(), 1);
    t->set_wipe_mode_by_text(g_trackmanager->wipe_mode_names()[0]);
    EXPECT_EQ(t->get_wipe_mode(), 0);
    t->set_wipe_mode_by_text("no such mode");
    EXPECT_EQ(t->get_wipe_mode(), 0);
}

TEST_F(Track, TheGeneratedProgramsAreTheseTexts)
{
    qel_track* t = first();
    // A track without layers still gets a whole program, one that paints opaque black.
    const std::string none = "\n"
                             "void main()\n"
                             "{\n"
                             "\tvec4 c = vec4(0.0,0.0,0.0,1.0);\n"
                             "\tgl_FragColor = c;\n"
                             "}\n"
                             "\n";
    EXPECT_EQ(t->fragment_text(), none);

    // Normal in slot 0, Multiply in slot 3.
    t->add_layer(nullptr, 0);
    t->add_layer(nullptr, 3)->blend_mode_choice.set_selection(2);
    // Each layer adds its mode's statement with the placeholders filled in. For slot 0, "BUFCOL =
    // mix(BUFCOL, LAYCOL, OPACITY*LAYCOL.a);" has c for BUFCOL, the texture2D lookup of L0 for
    // LAYCOL and opacityL0 for OPACITY. The slot number goes into all names, so the empty slots 1
    // and 2 leave a gap and L3 keeps its 3.
    EXPECT_EQ(t->fragment_text(),
              "\n"
              "uniform sampler2D L0;\n"
              "uniform float opacityL0;\n"
              "uniform sampler2D L3;\n"
              "uniform float opacityL3;\n"
              "void main()\n"
              "{\n"
              "\tvec4 c = vec4(0.0,0.0,0.0,1.0);\n"
              "\tc = mix(c, texture2D(L0,gl_TexCoord[0].xy), opacityL0*texture2D(L0,gl_TexCoord[0].xy).a);\n"
              "\tc = mix(c, vec4(c.rgb * texture2D(L3,gl_TexCoord[3].xy).rgb, c.a), "
              "opacityL3*texture2D(L3,gl_TexCoord[3].xy).a);\n"
              "\tgl_FragColor = c;\n"
              "}\n"
              "\n");

    // Slots 1 and 6; a mode index past the table blends with the last mode.
    qel_track* other = g_trackmanager->get_track(1).raw();
    // Slot 6 is filled before slot 1, yet the text below blends slot 1 first: the order comes from
    // the slots, not from the adding.
    other->add_layer(nullptr, 6)->blend_mode_choice.set_selection(6);
    qel_layer* past = other->add_layer(nullptr, 1).raw();
    // 41 entries make index 40 selectable, far beyond the eight modes of the shipped table.
    const std::vector<std::string> many(41, "mode");
    past->blend_mode_choice.set_elements(&many);
    past->blend_mode_choice.set_selection(40);
    ASSERT_EQ(past->get_blend_mode(), 40);
    const std::string text = other->fragment_text();
    // The choice was given the address of the local list, so the regular entries go back in before
    // that list disappears.
    past->blend_mode_choice.set_elements(&qel_layer::blend_mode_entries());
    // Index 40 falls back to the last of the eight modes, Darken, hence min for slot 1. Index 6 is
    // Lighten, hence max for slot 6.
    EXPECT_EQ(text,
              "\n"
              "uniform sampler2D L1;\n"
              "uniform float opacityL1;\n"
              "uniform sampler2D L6;\n"
              "uniform float opacityL6;\n"
              "void main()\n"
              "{\n"
              "\tvec4 c = vec4(0.0,0.0,0.0,1.0);\n"
              "\tc = mix(c, vec4(min(c.rgb, texture2D(L1,gl_TexCoord[1].xy).rgb), c.a), "
              "opacityL1*texture2D(L1,gl_TexCoord[1].xy).a);\n"
              "\tc = mix(c, vec4(max(c.rgb, texture2D(L6,gl_TexCoord[6].xy).rgb), c.a), "
              "opacityL6*texture2D(L6,gl_TexCoord[6].xy).a);\n"
              "\tgl_FragColor = c;\n"
              "}\n"
              "\n");

    // The same text for every track, as the call needs no object. Coordinate set n passes through
    // texture matrix n, which is what the fragment text reads as gl_TexCoord[n] for slot n.
    EXPECT_EQ(qel_track::vertex_text(),
              "void main(void){\n"
              "gl_Position= gl_ModelViewProjectionMatrix * gl_Vertex;\n"
              "gl_FrontColor = gl_Color;\n"
              "gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;\n"
              "gl_TexCoord[1] = gl_TextureMatrix[1] * gl_MultiTexCoord1;\n"
              "gl_TexCoord[2] = gl_TextureMatrix[2] * gl_MultiTexCoord2;\n"
              "gl_TexCoord[3] = gl_TextureMatrix[3] * gl_MultiTexCoord3;\n"
              "gl_TexCoord[4] = gl_TextureMatrix[4] * gl_MultiTexCoord4;\n"
              "gl_TexCoord[5] = gl_TextureMatrix[5] * gl_MultiTexCoord5;\n"
              "gl_TexCoord[6] = gl_TextureMatrix[6] * gl_MultiTexCoord6;\n"
              "gl_TexCoord[7] = gl_TextureMatrix[7] * gl_MultiTexCoord7;\n"
              "} //vertexshader end\n");
}
