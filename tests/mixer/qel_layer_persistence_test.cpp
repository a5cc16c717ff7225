// A layer's "Layer" element, its round trips and hand-cut variants, its
// parameter listing, copies between layers, the handles' geometry and the
// layer's own undo history.
#include "qel_layer_fixture.h"

#include "core/qel_xml.h"
#include "widgets/qel_button.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_spinctrl.h"
#include "widgets/qel_test_mouse.h"
#include "widgets/qel_tween.h"
#include "widgets/qel_undo_history.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <tinyxml.h>

namespace {
std::string text_of(const TiXmlElement& e)
{
    TiXmlDocument doc;
    doc.InsertEndChild(e);
    return qel_document_text(doc);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The element the layer wrote, parsed back from text as a show file would be.
std::unique_ptr<TiXmlDocument> parsed(const std::string& text)
{
    auto doc = std::make_unique<TiXmlDocument>();
    EXPECT_TRUE(qel_parse_document(*doc, text.data(), text.size()));
    return doc;
}
}

class LayerXml : public layer_test {
protected:
    void SetUp() override
    {
        layer_test::SetUp();
        qel_undo_history::clear();
    }
    void TearDown() override
    {
        // The tracks delete their layers in order below; a preload's
        // settings layer may go before the layers that write into it.
        qel_mixer_room_hooks().preload_settings_layer = nullptr;
        qel_layer_clip_side() = qel_layer_clip_members();
        fillers.clear();
        qel_undo_history::clear();
        layer_test::TearDown();
    }

    // A widget that only takes up a registry id.
    struct filler : qel_button {};

    // Registry ids are handed out in order (freed ones first): takes ids
    // until `id` is the next new one.
    void take_ids_up_to(int id)
    {
        for (;;) {
            fillers.push_back(std::make_unique<filler>());
            const int got = fillers.back()->get_id();
            ASSERT_LE(got, id) << "the registry is past the id already";
            if (got == id)
                return;
        }
    }

    // Layer settings off every default, so each attribute shows it was read.
    static void set_everything(qel_layer& l)
    {
        l.opacity.set_value(0.75f);
        l.scale.set_value(0.4f);
        l.scale_xy.set_value(0.25f);
        l.rotation.set_value(0.125f);
        l.translation_x.set_value(0.3f);
        l.translation_y.set_value(0.6f);
        l.chain_toggle.set_value(1.0f);
        l.scale_mode_choice.set_selection(qel_scale_pixelwise);
        l.repeat_mode_choice.set_selection(2);
        l.blend_mode_choice.set_selection(1);
        l.px.set_int(-20);
        l.py.set_int(10);
        l.sx.set_int(200);
        l.sy.set_int(150);
    }

    std::vector<std::unique_ptr<filler>> fillers;
};

// The clip is registered as id 42; the layer's own ids come before it, so
// the golden text does not change with the number of a clip's controls.
TEST_F(LayerXml, TheLayerElementIsWrittenAsTheGoldenFileGivesItRightAfterTheClipsOwnElement)
{
    qel_track* track = new_track();
    take_ids_up_to(42);
    filler* placeholder = fillers.back().get();
    auto* layer = new qel_layer();
    track->put_layer(3, layer);
    layer->set_track(track);
    layer->set_position_in_stack(3);
    fillers.pop_back();  // frees id 42 for the clip
    (void)placeholder;
    test_clip* clip = new_clip(new_media(160, 120));
    ASSERT_EQ(clip->get_id(), 42);
    layer->set_clip(clip);
    set_everything(*layer);

    TiXmlElement stored("Track");
    track->save_layers(&stored);
    const TiXmlElement* first = stored.FirstChildElement();
    ASSERT_NE(first, nullptr);
    const TiXmlElement* layer_element = first->NextSiblingElement();
    ASSERT_NE(layer_element, nullptr);
    EXPECT_EQ(std::string(layer_element->Value()), "Layer");
    EXPECT_EQ(layer_element->NextSiblingElement(), nullptr);

    // Whatever the clip writes for itself comes first.
    TiXmlElement clip_alone("Track");
    clip->save_xml(&clip_alone);
    ASSERT_NE(clip_alone.FirstChildElement(), nullptr);
    EXPECT_EQ(text_of(*first), text_of(*clip_alone.FirstChildElement()));

    const std::string golden_path = std::string(QEL_SOURCE_DIR) + "/tests/mixer/data/layer.xml";
    const std::string got = text_of(*layer_element);
    const std::string want = read_file(golden_path);
    if (got != want) {
        std::ofstream(golden_path + ".actual", std::ios::binary) << got;
        ADD_FAILURE() << "differs from " << golden_path << "; written beside it as .actual";
    }
}

TEST_F(LayerXml, WithoutAClipNothingIsWritten)
{
    qel_track* track = new_track();
    auto* layer = new qel_layer();
    track->put_layer(0, layer);
    TiXmlElement stored("Track");
    track->save_layers(&stored);
    EXPECT_EQ(stored.FirstChild(), nullptr);
}

TEST_F(LayerXml, TheChainToggleIsStoredAsAMemberOnlyAboveOneHalf)
{
    const struct {
        float value;
        const char* stored;
    } cases[] = {{0.0f, "0"}, {0.5f, "0"}, {0.51f, "1"}, {1.0f, "1"}};
    qel_layer* layer = place(new_track(), 0, new_clip(new_media(64, 64)));
    for (const auto& c : cases) {
        layer->chain_toggle.qel_widget::set_value(c.value);
        TiXmlElement stored("Track");
        layer->save_xml(&stored);
        const TiXmlElement* e = stored.FirstChildElement("Layer");
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->Attribute("transformsetmember"), c.stored) << c.value;
    }
}

TEST_F(LayerXml, ALayerReadBackEqualsTheOneWrittenAndJoinsItsClipThroughSetClip)
{
    test_clip* clip = new_clip(new_media(160, 120));
    qel_layer* original = place(new_track(), 5, clip);
    set_everything(*original);
    TiXmlElement stored("Track");
    original->save_xml(&stored);
    auto doc = parsed(text_of(stored));
    const TiXmlElement* element = doc->RootElement()->FirstChildElement("Layer");
    ASSERT_NE(element, nullptr);

    // The reading layer shows another clip until then; the clip of the
    // element was read in the same load generation.
    test_clip* before = new_clip(new_media(32, 32));
    qel_layer* copy = place(new_track(), 0, before);
    const int generation = 7;
    g_widgetreg->map_loaded_id(qel_ptr<qel_widget>(clip), clip->get_id(), generation);
    copy->load_xml(element, generation);

    EXPECT_EQ(copy->get_clip().raw(), clip);
    EXPECT_EQ(clip->layers().count(copy), 1u);
    EXPECT_EQ(before->layers().count(copy), 0u) << "the previous clip must forget the layer";
    EXPECT_EQ(copy->get_position_in_stack(), 5);
    EXPECT_GT(copy->chain_toggle.qel_widget::get_value(), 0.5f);
    EXPECT_EQ(copy->scale_mode_choice.get_selection(), qel_scale_pixelwise);
    EXPECT_EQ(copy->repeat_mode_choice.get_selection(), 2);
    EXPECT_EQ(copy->get_blend_mode(), 1);
    for (size_t i = 0; i < copy->region.size(); ++i)
        EXPECT_EQ(copy->region[i]->get_int(), original->region[i]->get_int()) << i;
    for (size_t i = 0; i < copy->sliders.size(); ++i)
        EXPECT_FLOAT_EQ(copy->sliders[i]->get_value(), original->sliders[i]->get_value())
            << copy->sliders[i]->get_label();

    // Written again, the element is the same apart from the widget ids.
    TiXmlElement again("Track");
    copy->save_xml(&again);
    const TiXmlElement* rewritten = again.FirstChildElement("Layer");
    ASSERT_NE(rewritten, nullptr);
    for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
        EXPECT_STREQ(rewritten->Attribute(a->Name()), a->Value()) << a->Name();
}

TEST_F(LayerXml, MissingAttributesReadAsMinus33ForTheStackAndAsARegionResetFromTheMedia)
{
    test_clip* clip = new_clip(new_media(160, 120));
    qel_layer* layer = place(new_track(), 2, clip);
    layer->sx.set_int(10);
    layer->sy.set_int(20);
    auto doc = parsed("<Layer clipid=\"000000\" media_posx=\"5\"/>");
    layer->load_xml(doc->RootElement(), 3);
    EXPECT_EQ(layer->get_position_in_stack(), -33);
    EXPECT_EQ(layer->px.get_int(), 0) << "the reset puts the region back at the origin";
    EXPECT_EQ(layer->sx.get_int(), 160);
    EXPECT_EQ(layer->sy.get_int(), 120);
    EXPECT_EQ(layer->get_clip().raw(), clip) << "a clip id of no loaded clip keeps the clip";
}

// Hand-edited or cut-off show files: every part that is missing leaves its
// control as it was, and nothing crashes.
TEST_F(LayerXml, HandCutElementsLoadWhatIsThereAndLeaveTheRest)
{
    const struct {
        const char* name;
        const char* element;
        float opacity;  // expected afterwards; the layer starts at 0.9
        float scale;    // starts at 0.3
    } cases[] = {
        {"no InnerWidget",
         "<Layer><slider_opacity><Slider value=\"0.5\"/></slider_opacity></Layer>", 0.5f, 0.3f},
        {"empty wrapper", "<Layer><slider_opacity/><slider_scale><Slider value=\"0.1\"/></slider_scale></Layer>",
         0.9f, 0.1f},
        {"no wrappers at all", "<Layer positioninstack=\"1\"/>", 0.9f, 0.3f},
        {"text instead of an element", "<Layer><slider_opacity>0.2</slider_opacity><listbox_mode/></Layer>", 0.9f,
         0.3f},
    };
    for (const auto& c : cases) {
        qel_layer* layer = place(new_track(), 0, new_clip(new_media(64, 64)));
        layer->opacity.set_value(0.9f);
        layer->scale.set_value(0.3f);
        auto doc = parsed(c.element);
        layer->load_xml(doc->RootElement(), 4);
        EXPECT_FLOAT_EQ(layer->opacity.get_value(), c.opacity) << c.name;
        EXPECT_FLOAT_EQ(layer->scale.get_value(), c.scale) << c.name;
    }
}

TEST_F(LayerXml, MorphingTweensTheFadersOverOneSecondAndKeepsModesAndRegion)
{
    qel_layer* source = place(new_track(), 0, new_clip(new_media(64, 64)));
    source->opacity.set_value(0.2f);
    source->translation_x.set_value(0.9f);
    source->scale_mode_choice.set_selection(qel_scale_fill);
    TiXmlElement stored("Track");
    source->save_xml(&stored);
    const TiXmlElement* element = stored.FirstChildElement("Layer");
    ASSERT_NE(element, nullptr);

    qel_layer* layer = place(new_track(), 0, new_clip(new_media(64, 64)));
    layer->scale_mode_choice.set_selection(qel_scale_aspect);
    set_clock(2000);
    layer->morph_from_xml(element);
    ASSERT_TRUE(layer->opacity.has_tween());
    EXPECT_NEAR(layer->opacity.get_tween().evaluate_at(2500, 2500.0), 0.6, 1e-6) << "half way from 1.0 to 0.2";
    EXPECT_NEAR(layer->translation_x.get_tween().evaluate_at(3000, 3000.0), 0.9, 1e-6);
    EXPECT_EQ(layer->scale_mode_choice.get_selection(), qel_scale_aspect);
}

TEST_F(LayerXml, ParametersAreListedUnderThePrefixWithTheClipsBelowClip)
{
    std::string clip_prefix;
    qel_layer_clip_side().export_parameters = [&](qel_clip&, const std::string& prefix,
                                                  std::map<std::string, float>& out) {
        clip_prefix = prefix;
        out[prefix + "speed"] = 0.6f;
    };
    qel_layer* layer = place(new_track(), 0, new_clip(new_media(64, 64)));
    layer->scale_xy.set_value(0.25f);
    layer->rotation.set_value(0.75f);
    std::map<std::string, float> out;
    layer->export_parameters("/qel/track/1/layer/1/", out);
    qel_layer_clip_side() = qel_layer_clip_members();

    EXPECT_FLOAT_EQ(out["/qel/track/1/layer/1/scalexy"], 0.25f);
    EXPECT_FLOAT_EQ(out["/qel/track/1/layer/1/rotation"], 0.75f) << "outputs, not degrees";
    EXPECT_FLOAT_EQ(out["/qel/track/1/layer/1/scale"], 0.2f);
    EXPECT_EQ(out.count("/qel/track/1/layer/1/reset"), 1u);
    EXPECT_EQ(clip_prefix, "/qel/track/1/layer/1/clip/");
    EXPECT_EQ(out.size(), 8u);

    auto* free_layer = new qel_layer();
    new_track()->put_layer(0, free_layer);
    std::map<std::string, float> none;
    free_layer->export_parameters("/p/", none);
    EXPECT_TRUE(none.empty());
}

TEST_F(LayerXml, CopyingTakesFadersModesAndRegionButNotChainStackOrClip)
{
    test_clip* from_clip = new_clip(new_media(160, 120));
    qel_layer* from = place(new_track(), 6, from_clip);
    set_everything(*from);
    test_clip* to_clip = new_clip(new_media(160, 120));
    qel_layer* to = place(new_track(), 1, to_clip);
    to->copy_parameters_from(*from);
    for (size_t i = 0; i < to->sliders.size(); ++i)
        EXPECT_FLOAT_EQ(to->sliders[i]->get_value(), from->sliders[i]->get_value()) << to->sliders[i]->get_label();
    EXPECT_EQ(to->get_blend_mode(), 1);
    EXPECT_EQ(to->scale_mode_choice.get_selection(), qel_scale_pixelwise);
    EXPECT_EQ(to->repeat_mode_choice.get_selection(), 2);
    EXPECT_EQ(to->sx.get_int(), 200);
    EXPECT_EQ(to->get_clip().raw(), to_clip);
    EXPECT_EQ(to->get_position_in_stack(), 1);
    EXPECT_LT(to->chain_toggle.qel_widget::get_value(), 0.5f);
}

// --- The scale handles -------------------------------------------------------

TEST_F(LayerXml, HandlesStandAtThePictureEdgesAndADraggedHandleSetsTheScale)
{
    qel_layer* layer = place(new_track(), 0, new_clip(new_media(64, 64)));
    const float w = layer->get_width(), h = layer->get_height();
    EXPECT_FLOAT_EQ(layer->left_handle.transX, 0.0f);
    EXPECT_FLOAT_EQ(layer->right_handle.transX, w);
    // The picture fills the box (the 320 x 240 render has its 4 : 3).
    EXPECT_FLOAT_EQ(layer->left_handle.transY, h) << "on the picture's top";
    EXPECT_FLOAT_EQ(layer->right_handle.transY, h);

    const struct {
        qel_pivot qel_layer::*handle;
        int report;
        float x;  // where the handle was dragged, in layer units
        float scale;
    } drags[] = {
        {&qel_layer::right_handle, qel_layer_report_right_handle, 2.0f, 0.0f},
        {&qel_layer::left_handle, qel_layer_report_left_handle, 2.0f, 0.0f},
        {&qel_layer::right_handle, qel_layer_report_right_handle, 4.0f, 0.2f},
        {&qel_layer::left_handle, qel_layer_report_left_handle, 1.0f, 0.1f},
        {&qel_layer::right_handle, qel_layer_report_right_handle, 6.0f, 0.4f},
    };
    for (const auto& d : drags) {
        (layer->*d.handle).transX = d.x;
        layer->on_child_changed({static_cast<float>(d.report), 0.0f, 0.0f, static_cast<float>(qel_mouse_drag)});
        EXPECT_NEAR(layer->scale.get_value(), d.scale, 1e-6) << d.x;
        // The other handle follows, mirrored about the centre line.
        EXPECT_NEAR(layer->left_handle.transX + layer->right_handle.transX, w, 1e-5) << d.x;
    }
    // A moved picture moves the centre line the handles are measured from:
    // mapped -0.2 is 0.2 / 0.625 of the box's width (0.625 of the 512
    // texels hold the 320 of the render).
    layer->translation_x.set_value(0.4f);
    layer->update_pivots();
    layer->right_handle.transX = w * (0.5f + 0.2f / 0.625f);
    layer->on_child_changed({qel_layer_report_right_handle, 0.0f, 0.0f, static_cast<float>(qel_mouse_release)});
    EXPECT_NEAR(layer->scale.get_value(), 0.0f, 1e-6);
}

// However Scale or the translations change, the handles stand at the
// picture's edges (the box is 4 x 3 layer units and the picture fills it at
// rest; Scale 0.1 is half size; a mapped translation of 1 moves it by the
// box's size over 0.625 across, over 0.9375 up: the render's share of its
// power-of-two texture; a corner beyond the box holds its handle at the
// box's edge).
TEST_F(LayerXml, TheHandlesFollowThePictureWhateverMovesScaleOrTheTranslations)
{
    qel_layer* layer = place(new_track(), 0, new_clip(new_media(64, 64)));
    const qel_rect fader(0.0f, 0.0f, 1000.0f, 10.0f);  // a fader as drawn, in pixels
    const auto click = [&](qel_slider& s, float at) {
        const int x = static_cast<int>(at * 1000.0f);
        s.remember_initial_state();
        s.handle_mouse_event(mouse_on(qel_mouse_press, x, 5, fader));
        s.handle_mouse_event(mouse_on(qel_mouse_release, x, 5, fader));
        s.remember_state();
    };
    // The layer as another show stored it: Scale at half size.
    qel_layer* stored_layer = place(new_track(), 0, new_clip(new_media(64, 64)));
    stored_layer->scale.set_value(0.1f);
    TiXmlElement stored("Track");
    stored_layer->save_xml(&stored);
    const TiXmlElement* stored_element = stored.FirstChildElement("Layer");
    ASSERT_NE(stored_element, nullptr);
    qel_slider route_source;
    route_source.connect_to(qel_ptr<qel_widget>(&layer->scale));

    const struct {
        const char* way;
        std::function<void()> change;
        float left, right, y;  // where the handles stand afterwards
    } ways[] = {
        {"a click on the Scale fader", [&] { click(layer->scale, 0.1f); }, 1.0f, 3.0f, 2.25f},
        {"50 typed into Scale's field",
         [&] {
             qel_spinctrl& field = layer->scale.get_spin();
             for (int i = 0; i < 20; ++i)
                 field.handle_key(316, false);  // right, to the end
             for (int i = 0; i < 20; ++i)
                 field.handle_key(8, false);  // backspace
             for (char c : std::string("50"))
                 field.handle_key(c, false);
             field.handle_key(13, false);  // enter
         },
         1.0f, 3.0f, 2.25f},
        {"a remote value for Scale",
         [&] {
             qel_osc_argument v;
             v.type = 'f';
             v.f = 0.15f;
             layer->scale.handle_osc_message({v}, "");
         },
         0.5f, 3.5f, 2.625f},
        {"a route into Scale",
         [&] {
             route_source.set_value(0.15f);
             route_source.update();
         },
         0.5f, 3.5f, 2.625f},
        {"a click on the TranslationX fader", [&] { click(layer->translation_x, 0.3f); }, 2.56f, 4.0f, 3.0f},
        {"the undo of a TranslationY click",
         [&] {
             click(layer->translation_y, 0.7f);
             click(layer->translation_y, 0.2f);
             layer->translation_y.undo();
         },
         0.0f, 4.0f, 3.0f - 0.4f / 0.9375f * 3.0f},
        {"a load of the layer's element", [&] { layer->load_xml(stored_element, 5); }, 1.0f,
         3.0f, 2.25f},
        {"a patch's morph, once its tween ran",
         [&] {
             layer->morph_from_xml(stored_element);
             set_clock(1000 + 1000);
             layer->scale.update();
         },
         1.0f, 3.0f, 2.25f},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        set_clock(1000);
        layer->apply_defaults();
        route_source.set_value(layer->scale.get_value());
        route_source.update();
        ASSERT_FLOAT_EQ(layer->right_handle.transX, 4.0f);
        w.change();
        EXPECT_NEAR(layer->left_handle.transX, w.left, 1e-5);
        EXPECT_NEAR(layer->right_handle.transX, w.right, 1e-5);
        EXPECT_NEAR(layer->left_handle.transY, w.y, 1e-5);
        EXPECT_NEAR(layer->right_handle.transY, w.y, 1e-5);
    }
}

// A handle taken where it waits at the box's edge (the picture's corner lies
// beyond it) sizes the picture by how far it is drawn from the centre line,
// so a small move is a small change and the picture does not jump to the
// handle; a handle on its corner sets the size its place gives.
TEST_F(LayerXml, AHandleTakenAtTheBoxsEdgeSizesThePictureWithoutAJump)
{
    qel_layer* layer = place(new_track(), 0, new_clip(new_media(64, 64)));
    const struct {
        float scale;    // before the press
        float to;       // where the right handle is drawn to
        float expected; // Scale afterwards
    } rows[] = {
        {0.1f, 3.5f, 0.15f},         // on its corner (x 3): the place gives the size
        {0.3f, 4.0f - 0.02f, 0.297f},  // held at the edge (the corner at x 5): a small step in
        {0.3f, 3.0f, 0.15f},         // halfway to the centre line: half the size
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.scale) + " to " + std::to_string(r.to));
        layer->scale.set_value(r.scale);
        const auto report = [&](int kind) {
            layer->on_child_changed({qel_layer_report_right_handle, 0.0f, 0.0f, static_cast<float>(kind)});
        };
        report(qel_mouse_press);
        layer->right_handle.transX = r.to;
        report(qel_mouse_drag);
        report(qel_mouse_release);
        EXPECT_NEAR(layer->scale.get_value(), r.expected, 1e-5);
    }
}

// A handle pressed and let go without a move changes nothing, whatever
// Scale and the translations are.
TEST_F(LayerXml, AClickOnAHandleWithoutAMoveLeavesScaleAsItIs)
{
    qel_layer* layer = place(new_track(), 0, new_clip(new_media(64, 64)));
    const struct {
        float scale, x, y;
    } states[] = {{0.2f, 0.5f, 0.5f}, {0.15f, 0.5f, 0.5f}, {0.1f, 0.3f, 0.7f}, {0.37f, 0.61f, 0.45f},
                  {0.0f, 0.5f, 0.5f}, {0.0f, 0.3f, 0.5f}};
    for (const auto& st : states) {
        for (qel_pivot* handle : {&layer->right_handle, &layer->left_handle}) {
            SCOPED_TRACE(std::to_string(st.scale) + " at " + std::to_string(st.x) + ", " + std::to_string(st.y) +
                         (handle == &layer->right_handle ? ", right handle" : ", left handle"));
            layer->scale.set_value(st.scale);
            layer->translation_x.set_value(st.x);
            layer->translation_y.set_value(st.y);
            handle->handle_mouse_event(mouse(qel_mouse_press, 300, 200));
            handle->handle_mouse_event(mouse(qel_mouse_release, 300, 200));
            EXPECT_EQ(layer->scale.get_value(), st.scale);
            EXPECT_EQ(layer->translation_x.get_value(), st.x);
            EXPECT_EQ(layer->translation_y.get_value(), st.y);
        }
    }
}

// --- Undo -----------------------------------------------------------------------

TEST_F(LayerXml, TheHistoryKeepsTenStatesAndTheEndsApplyThemselvesAgain)
{
    qel_layer* layer = place(new_track(), 0, new_clip(new_media(64, 64)));
    // States 1..11 (x = i / 20); the oldest of the eleven falls out.
    for (int i = 1; i <= 11; ++i) {
        layer->translation_x.set_value(i / 20.0f);
        layer->remember_state();
    }
    EXPECT_EQ(layer->history_size(), 10u);

    const struct {
        bool undo;
        int times;
        float x;  // translation X afterwards
    } steps[] = {
        {true, 1, 10 / 20.0f}, {true, 8, 2 / 20.0f},
        {true, 1, 2 / 20.0f},   // the oldest kept state, applied again
        {false, 9, 11 / 20.0f},
        {false, 1, 11 / 20.0f},  // the newest, applied again
    };
    for (const auto& s : steps) {
        layer->translation_x.set_value(0.99f);  // proves the state is applied
        for (int i = 0; i < s.times; ++i)
            s.undo ? layer->undo() : layer->redo();
        EXPECT_FLOAT_EQ(layer->translation_x.get_value(), s.x) << (s.undo ? "undo x" : "redo x") << s.times;
    }
    // After an undo, a new state drops what could have been redone.
    layer->undo();
    layer->undo();
    layer->remember_state();
    layer->redo();
    EXPECT_EQ(layer->undo_index(), 0);
    EXPECT_EQ(layer->history_size(), 9u);
}

TEST_F(LayerXml, TheStateIsTranslationAndScaleOnlyAndTheHandlesFollowIt)
{
    qel_layer* layer = place(new_track(), 0, new_clip(new_media(64, 64)));
    layer->remember_state();
    layer->scale.set_value(0.1f);
    layer->translation_y.set_value(0.7f);
    layer->opacity.set_value(0.3f);
    layer->remember_state();
    layer->undo();
    EXPECT_FLOAT_EQ(layer->scale.get_value(), 0.2f);
    EXPECT_FLOAT_EQ(layer->translation_y.get_value(), 0.5f);
    EXPECT_FLOAT_EQ(layer->opacity.get_value(), 0.3f) << "opacity is the fader's own history";
    EXPECT_FLOAT_EQ(layer->right_handle.transX, layer->get_width());
}

// A layer started from a preload writes its settings back into the preload
// while an undo applies a state; that write must not end the redo chain.
TEST_F(LayerXml, TheMenusUndoAndRedoStepALayerStartedFromAPreloadBackAndForth)
{
    test_clip* preload = new_clip(new_media(64, 64), qel_type_preloadclip);
    auto* kept = new qel_layer();
    new_track()->put_layer(0, kept);
    kept->set_clip(preload);
    qel_mixer_room_hooks().preload_settings_layer = [&](qel_clip* c) { return c == preload ? kept : nullptr; };

    qel_layer* layer = place(new_track(), 0, new_clip(new_media(64, 64)));
    layer->set_preload(preload);
    layer->remember_state();
    layer->translation_x.set_value(0.8f);
    layer->update_pivots();
    layer->remember_state();
    EXPECT_FLOAT_EQ(kept->translation_x.get_value(), 0.8f) << "the preload follows the drag";

    qel_undo_history::undo();
    EXPECT_FLOAT_EQ(layer->translation_x.get_value(), 0.5f);
    EXPECT_FLOAT_EQ(kept->translation_x.get_value(), 0.5f);
    EXPECT_EQ(qel_undo_history::redo_depth(), 1u);
    qel_undo_history::redo();
    EXPECT_FLOAT_EQ(layer->translation_x.get_value(), 0.8f);
}

TEST_F(LayerXml, APreloadTakesTheLayersSettingsButNotItsFadingOpacity)
{
    test_clip* preload = new_clip(new_media(64, 64), qel_type_preloadclip);
    auto* kept = new qel_layer();
    new_track()->put_layer(0, kept);
    kept->set_clip(preload);
    qel_mixer_room_hooks().preload_settings_layer = [&](qel_clip*) { return kept; };
    std::vector<std::pair<qel_clip*, qel_clip*>> clip_copies;
    qel_layer_clip_side().copy_state = [&](qel_clip& to, qel_clip& from) { clip_copies.emplace_back(&to, &from); };

    const struct {
        bool keep_opacity;
        float preload_opacity;
    } cases[] = {{true, 1.0f}, {false, 0.4f}};
    for (const auto& c : cases) {
        settings().set_bool("/windows/misc/", "layer_affect_preload_no_opacity", c.keep_opacity);
        kept->opacity.set_value(1.0f);
        test_clip* shown = new_clip(new_media(64, 64));
        qel_layer* layer = place(new_track(), 0, shown);
        layer->set_preload(preload);
        layer->opacity.set_value(0.4f);
        layer->scale.set_value(0.35f);
        layer->update_pivots();
        EXPECT_FLOAT_EQ(kept->scale.get_value(), 0.35f);
        EXPECT_FLOAT_EQ(kept->opacity.get_value(), c.preload_opacity) << c.keep_opacity;
        ASSERT_FALSE(clip_copies.empty());
        EXPECT_EQ(clip_copies.back(), std::make_pair(static_cast<qel_clip*>(preload), static_cast<qel_clip*>(shown)));
    }
}
