// A clip's "Clip" element (against a golden file, read back, and cut by
// hand), its copy rules, the values it lists, its effect controls and its
// OSC commands with the "/qel/reply" bundles parsed by oscpack.
#include "mixer/qel_effect_fixture.h"

#include "core/qel_remote_log.h"
#include "core/qel_xml.h"
#include "mixer/qel_clip.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_log.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_control_links.h"
#include "widgets/qel_iconbutton.h"
#include "widgets/qel_osc_dispatch.h"
#include "widgets/qel_slider.h"

#include <osc/OscReceivedElements.h>
#include <tinyxml.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {
const char* const pass_through = "uniform sampler2D qel_tex_plus_0_qel;\n"
                                 "void main() { gl_FragColor = texture2D(qel_tex_plus_0_qel, gl_TexCoord[0].st); }\n";
// One parameter: a gain fader 0..4 at 1.
const char* const gain_source = "uniform sampler2D qel_tex_plus_0_qel;\n"
                                "uniform float qel_vertslider_gain_0_4_0x25_qel;\n"
                                "void main() { gl_FragColor = texture2D(qel_tex_plus_0_qel, gl_TexCoord[0].st)"
                                " * qel_vertslider_gain_0_4_0x25_qel; }\n";

// A flat media of a chosen kind and cache state, not from the manager.
class kind_media : public flat_media {
public:
    kind_media(int k, bool complete)
    {
        kind = k;
        cache_complete = complete;
    }
};

std::string golden_path(const std::string& name)
{
    return std::string(QEL_SOURCE_DIR) + "/tests/mixer/golden/" + name;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text the program's save path writes for an element on its own.
std::string element_text(const TiXmlElement& e)
{
    TiXmlDocument doc;
    doc.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", ""));
    doc.InsertEndChild(e);
    return qel_document_text(doc);
}

qel_osc_argument word(const std::string& s)
{
    qel_osc_argument a;
    a.type = 's';
    a.s = s;
    return a;
}

struct reply {
    uint64_t bundle_time_tag = 0;
    std::string address;
    std::vector<std::string> strings;
    std::vector<int> ints;
    uint64_t time_tag = 0;
    bool time_tag_before_ints = false;
};

reply parse(const std::string& packet)
{
    reply out;
    osc::ReceivedPacket p(packet.data(), static_cast<osc::osc_bundle_element_size_t>(packet.size()));
    EXPECT_TRUE(p.IsBundle());
    if (!p.IsBundle())
        return out;
    osc::ReceivedBundle bundle(p);
    out.bundle_time_tag = bundle.TimeTag();
    EXPECT_EQ(bundle.ElementCount(), 1u);
    osc::ReceivedMessage m(*bundle.ElementsBegin());
    out.address = m.AddressPattern();
    for (auto a = m.ArgumentsBegin(); a != m.ArgumentsEnd(); ++a) {
        if (a->IsString())
            out.strings.push_back(a->AsString());
        else if (a->IsInt32())
            out.ints.push_back(a->AsInt32());
        else if (a->IsTimeTag()) {
            out.time_tag = a->AsTimeTag();
            out.time_tag_before_ints = out.ints.empty();
        }
    }
    return out;
}

class clip_persistence : public effect_test {
protected:
    void SetUp() override
    {
        effect_test::SetUp();
        if (IsSkipped())
            return;
        copy_shipped_pack("0-No-Effect");
        write_pack("gain.fxpack", gain_source);
        write_pack("A.fxpack", pass_through);
        write_pack("B.fxpack", pass_through);
        scan();
        qel_mixer_room_hooks().send_osc_reply = [this](const std::string& packet) { replies.push_back(packet); };
        qel_mixer_room_hooks().have_osc_controller = [] { return true; };
        qel_shift_query = [] { return false; };
    }
    void TearDown() override
    {
        clips.clear();
        qel_mixer_room_hooks() = qel_mixer_hooks();
        qel_shift_query = nullptr;
        effect_test::TearDown();
    }
    qel_clip& make_clip()
    {
        clips.push_back(std::make_unique<qel_clip>());
        return *clips.back();
    }
    // The clip's element, through a parent as a layer would hold it.
    TiXmlElement saved(qel_clip& c)
    {
        TiXmlElement parent("Layer");
        c.save_xml(&parent);
        const TiXmlElement* e = parent.FirstChildElement("Clip");
        EXPECT_NE(e, nullptr);
        return e ? *e : TiXmlElement("Clip");
    }
    static float gain_of(qel_clip& c)
    {
        const qel_ptr<qel_widget> w = c.get_effect_parameter(1, 0);
        return w ? w.raw()->qel_widget::get_value() : -1.0f;
    }
    // Frames on the program clock, rendering the clip.
    void play(qel_clip& c, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            qel_clock_ms += 40;
            ++qel_frame_count;
            c.render();
            next_frame();
        }
    }

    std::vector<std::unique_ptr<qel_clip>> clips;  // before the media they hold goes
    std::vector<std::string> replies;
};

TEST_F(clip_persistence, ElementIsWrittenAsTheGoldenFileGivesIt)
{
    kind_media media(qel_media_kind::movie, true);
    ASSERT_TRUE(media.open("/shows/media/loop_100x16x16.flat"));
    qel_clip c;  // goes before the media
    c.set_media(&media);
    c.keyin().set_value(0.25f);
    c.keyout().set_value(0.75f);
    c.speed().set_value(0.7f);
    c.mode().set_value(0.5f);
    c.set_place(0.5f, 1.25f);
    c.set_audio_volume_setting(0.5);
    c.set_audio_channel(2);
    c.cascading_fade().set_value(0.5f);  // exactly 0.5 is off
    c.set_effect_list({"0-No-Effect", "gain"});
    c.get_effect_parameter(1, 0)->set_value(0.3f);

    const std::string text = element_text(saved(c));
    const std::string golden = read_file(golden_path("clip.xml"));
    if (text != golden) {
        std::ofstream(golden_path("clip.xml.actual"), std::ios::binary) << text;
        FAIL() << "differs from tests/mixer/golden/clip.xml; written beside it as .actual:\n" << text;
    }

    // Without media there is no "movie" attribute.
    qel_clip empty;
    EXPECT_EQ(saved(empty).Attribute("movie"), nullptr);
}

TEST_F(clip_persistence, ReadBackGivesTheSameClip)
{
    flat_media* media = open_flat("loop_100x16x16.flat");
    ASSERT_NE(media, nullptr);
    qel_clip& a = make_clip();
    a.set_media(media);
    a.keyin().set_value(0.2f);
    a.keyout().set_value(0.9f);
    a.position().set_value(0.6f);
    a.scrub().set_value(0.6f);
    a.speed().set_value(0.8f);
    a.mode().set_value(3.0f / 6.0f);
    a.set_place(1.5f, 2.5f);
    a.set_audio_volume_setting(0.25);
    a.set_audio_channel(3);
    a.cascading_fade().set_value(0.0f);
    a.set_effect_list({"0-No-Effect", "gain"});
    a.get_effect_parameter(1, 0)->set_value(0.75f);
    const TiXmlElement e = saved(a);

    qel_clip& b = make_clip();
    b.load_xml(&e, 7);
    EXPECT_EQ(b.get_media(), media);
    EXPECT_FLOAT_EQ(b.keyin().get_value(), 0.2f);
    EXPECT_FLOAT_EQ(b.keyout().get_value(), 0.9f);
    EXPECT_FLOAT_EQ(b.speed().get_value(), 0.8f);
    EXPECT_FLOAT_EQ(b.mode().get_value(), 0.5f);
    EXPECT_EQ(b.get_mode_name(), "bounce");
    EXPECT_EQ(b.mode().get_label(), "Mode:bounce");
    // A loaded clip starts at KeyIn.
    EXPECT_FLOAT_EQ(b.position().get_value(), 0.2f);
    EXPECT_EQ(b.get_effect_list(), (std::vector<std::string>{"0-No-Effect", "gain"}));
    EXPECT_FLOAT_EQ(gain_of(b), 0.75f);
    EXPECT_DOUBLE_EQ(b.get_audio_volume_setting(), 0.25);
    EXPECT_EQ(b.get_audio_channel_setting(), 3);
    EXPECT_LE(b.cascading_fade().qel_widget::get_value(), 0.5f);
    EXPECT_FLOAT_EQ(b.get_x(), 1.5f);
    EXPECT_FLOAT_EQ(b.get_target_y(), 2.5f);

    // Written again, the element is the same apart from the widget ids.
    const TiXmlElement again = saved(b);
    for (const char* attribute : {"movie", "scale", "transX", "transY", "clip_audio_fade",
                                  "asio_index_channel", "use_cascading_fade"})
        EXPECT_STREQ(again.Attribute(attribute), e.Attribute(attribute)) << attribute;
}

// A clip read from an element whose file cannot be opened (moved away, a
// drive not mounted) keeps the path: it writes the element's "movie" and
// the attributes only media would give it (where it stood, the speed its
// run had, one it does not know) as read, beside its own controls, size,
// place and sound as they are now, and so does a copy of it; with the file back the written element opens it again,
// standing where it stood. Any media, or none, given to the clip later
// replaces the path; "null" and an empty path name no file to keep.
TEST_F(clip_persistence, AClipWhoseFileIsMissingWritesItsPathBack)
{
    flat_media* media = open_flat("away_10x4x4.flat");
    ASSERT_NE(media, nullptr);
    const std::string path = media->media_file;
    qel_clip& taken = make_clip();
    taken.set_media(media);
    taken.speed().set_value(0.5f);
    taken.position().set_value(0.4f);
    TiXmlElement stored = saved(taken);
    ASSERT_NE(stored.Attribute("standingPosition"), nullptr);
    stored.SetAttribute("laterAttribute", "kept");
    taken.set_media(nullptr);

    std::filesystem::rename(path, path + ".away");
    qel_clip& missing = make_clip();
    {
        qel_report_capture reports;
        missing.load_xml(&stored, 2);
    }
    ASSERT_EQ(missing.get_media(), nullptr);
    EXPECT_EQ(missing.missing_media(), path);
    missing.keyout().set_value(0.8f);
    // Changed since the read: its size, its place and its sound.
    missing.return_home();
    missing.set_place(1.25f, 2.5f);
    missing.set_audio_volume_setting(0.5);
    missing.set_audio_channel(2);
    qel_clip& copy = make_clip();
    copy.copy_from(missing);
    EXPECT_EQ(copy.missing_media(), path);
    for (qel_clip* c : {&missing, &copy}) {
        const TiXmlElement written = saved(*c);
        EXPECT_STREQ(written.FirstAttribute()->Name(), "movie") << "first, as with media";
        for (const char* attribute : {"movie", "standingPosition", "stoppedSpeed", "laterAttribute"})
            EXPECT_STREQ(written.Attribute(attribute), stored.Attribute(attribute)) << attribute;
        double keyout = 0.0;
        readDoubleAttribute(written.FirstChildElement("slider_end")->FirstChildElement(), "value", &keyout);
        EXPECT_NEAR(keyout, 0.8, 1e-6) << "its own controls";
        const std::pair<const char*, double> own[] = {
            {"scale", c->get_zoom()},
            {"transX", c->get_x()},
            {"transY", c->get_y()},
            {"clip_audio_fade", c->get_audio_volume_setting()},
            {"asio_index_channel", c->get_audio_channel_setting()},
        };
        for (const auto& [name, value] : own) {
            double read = -1.0;
            EXPECT_TRUE(readDoubleAttribute(&written, name, &read)) << name;
            EXPECT_NEAR(read, value, 1e-6) << name << ": what it has now, not what it read";
        }
    }
    EXPECT_FLOAT_EQ(missing.get_zoom(), 0.3f);
    EXPECT_FLOAT_EQ(missing.get_x(), 1.25f);

    std::filesystem::rename(path + ".away", path);
    qel_clip& back = make_clip();
    const TiXmlElement written = saved(missing);
    back.load_xml(&written, 3);
    EXPECT_EQ(back.get_media(), media);
    EXPECT_TRUE(back.missing_media().empty());
    EXPECT_FLOAT_EQ(back.position().get_value(), 0.4f);
    EXPECT_EQ(saved(back).Attribute("laterAttribute"), nullptr) << "with media the clip writes its own";

    struct replaced_case {
        const char* what;
        std::function<void(qel_clip&)> change;
        const char* movie;  // written afterwards
    };
    const replaced_case replaced[] = {
        {"given media", [&](qel_clip& c) { c.set_media(media); }, path.c_str()},
        {"cleared", [](qel_clip& c) { c.clear(); }, nullptr},
        {"cleared over OSC", [](qel_clip& c) { c.handle_osc_message({word("clear")}, ""); }, nullptr},
    };
    std::filesystem::rename(path, path + ".away");
    for (const replaced_case& k : replaced) {
        SCOPED_TRACE(k.what);
        qel_clip& c = make_clip();
        {
            qel_report_capture reports;
            c.load_xml(&stored, 4);
        }
        ASSERT_EQ(c.missing_media(), path);
        k.change(c);
        EXPECT_TRUE(c.missing_media().empty());
        const TiXmlElement after = saved(c);
        EXPECT_STREQ(after.Attribute("movie"), k.movie);
        EXPECT_EQ(after.Attribute("laterAttribute"), nullptr);
    }
    for (const char* none : {"null", "NULL", ""}) {
        SCOPED_TRACE(std::string("movie \"") + none + "\"");
        TiXmlElement e("Clip");
        e.SetAttribute("movie", none);
        qel_clip& c = make_clip();
        {
            qel_report_capture reports;
            c.load_xml(&e, 5);
        }
        EXPECT_TRUE(c.missing_media().empty());
        EXPECT_EQ(saved(c).Attribute("movie"), nullptr);
    }
    std::filesystem::rename(path + ".away", path);
}

// An effect whose pack cannot be loaded (moved away, switched off) has no
// controls to take the values read for it: the clip writes the effect's
// element back as read, in its slot, and so does a copy; with the pack back
// the written element gives the effect its values again. Another effect
// chosen in that slot, the effect put into another slot or the clip cleared
// lets the values go.
TEST_F(clip_persistence, AnEffectWhosePackIsMissingWritesItsValuesBack)
{
    qel_clip& taken = make_clip();
    taken.set_effect_list({"0-No-Effect", "gain", "A"});
    taken.get_effect_parameter(1, 0)->set_value(0.75f);
    const TiXmlElement stored = saved(taken);
    // The slot's "fx" as text; empty when there is none.
    const auto fx_text = [](const TiXmlElement& clip, size_t slot) {
        const TiXmlElement* batch = clip.FirstChildElement("fxbatch");
        const TiXmlElement* fx = batch ? batch->FirstChildElement("fx") : nullptr;
        for (size_t i = 0; fx && i < slot; ++i)
            fx = fx->NextSiblingElement("fx");
        if (!fx)
            return std::string();
        TiXmlPrinter p;
        fx->Accept(&p);
        return std::string(p.CStr());
    };
    const std::string gain_read = fx_text(stored, 1);
    ASSERT_NE(stored.FirstChildElement("fxbatch")->FirstChildElement("fx")->NextSiblingElement("fx")->FirstChildElement(),
              nullptr)
        << gain_read;
    const std::filesystem::path pack = effects / "gain.fxpack", away = effects / "gain.away";

    std::filesystem::rename(pack, away);
    scan();
    TiXmlElement written("Clip");
    qel_clip& missing = make_clip();
    qel_clip& copy = make_clip();
    {
        qel_report_capture reports;
        missing.load_xml(&stored, 2);
        EXPECT_EQ(missing.get_effect_list(), (std::vector<std::string>{"0-No-Effect", "gain", "A"}));
        EXPECT_NE(missing.unmade_effect(1), nullptr);
        EXPECT_EQ(missing.unmade_effect(2), nullptr) << "A's pack is there";
        copy.copy_from(missing);
        for (qel_clip* c : {&missing, &copy}) {
            written = saved(*c);
            EXPECT_EQ(fx_text(written, 1), gain_read);
            EXPECT_EQ(fx_text(written, 2), fx_text(stored, 2));
        }
    }

    // The pack back: the written element gives the effect its values, and
    // the effects reloaded, the running clips take them (written, played).
    std::filesystem::rename(away, pack);
    scan();
    qel_clip& back = make_clip();
    back.load_xml(&written, 3);
    EXPECT_FLOAT_EQ(gain_of(back), 0.75f);
    EXPECT_EQ(back.unmade_effect(1), nullptr);
    EXPECT_NE(fx_text(saved(missing), 1).find("value=\"0.75\""), std::string::npos) << fx_text(saved(missing), 1);
    EXPECT_FLOAT_EQ(gain_of(missing), 0.75f);
    play(copy, 1);
    EXPECT_FLOAT_EQ(gain_of(copy), 0.75f);
    for (qel_clip* c : {&missing, &copy}) {
        EXPECT_EQ(c->unmade_effect(1), nullptr) << "taken once";
        c->get_effect_parameter(1, 0)->set_value(0.5f);
        play(*c, 1);
        EXPECT_FLOAT_EQ(gain_of(*c), 0.5f) << "changed afterwards";
    }

    struct changed_case {
        const char* what;
        std::function<void(qel_clip&)> change;
        std::vector<std::string> written;  // the "fx" elements afterwards
    };
    const changed_case changed[] = {
        {"another effect in its slot",
         [](qel_clip& c) { c.set_effect_list({"0-No-Effect", "B", "A"}); },
         {fx_text(stored, 0), "<fx name=\"B\" />\n", fx_text(stored, 2)}},
        {"put into another slot",
         [](qel_clip& c) { c.set_effect_list({"0-No-Effect", "A", "gain"}); },
         {fx_text(stored, 0), fx_text(stored, 2), "<fx name=\"gain\" />\n"}},
        {"cleared", [](qel_clip& c) { c.clear(); }, {fx_text(stored, 0)}},
        // In the clip's panel the effect is not offered: its choice shows
        // no effect, and a release on any slot takes the choices back.
        {"a release on a slot of the panel",
         [](qel_clip& c) {
             c.effect_choice(3);  // the panel made
             c.on_child_changed({13.0f, 0.0f, 0.0f, 1.0f});
         },
         {fx_text(stored, 0), gain_read, fx_text(stored, 2)}},
        {"the chain around it changed in the panel",
         [](qel_clip& c) {
             c.effect_choice(0).set_selection_by_text("A");
             c.effect_choice(2).set_selection_by_text("0-No-Effect");
             c.on_child_changed({12.0f, 0.0f, 0.0f, 1.0f});
         },
         {"<fx name=\"A\" />\n", gain_read}},
        // The other effect's pack is missing too: it has no values to
        // write, and the kept ones are not its.
        {"another effect whose pack is missing in its slot",
         [](qel_clip& c) { c.set_effect_list({"0-No-Effect", "Gone", "A"}); },
         {fx_text(stored, 0), "<fx name=\"Gone\" />\n", fx_text(stored, 2)}},
        {"another effect chosen in its slot in the panel",
         [](qel_clip& c) {
             c.effect_choice(1).set_selection_by_text("B");
             c.on_child_changed({11.0f, 0.0f, 0.0f, 1.0f});
         },
         {fx_text(stored, 0), "<fx name=\"B\" />\n", fx_text(stored, 2)}},
    };
    std::filesystem::rename(pack, away);
    scan();
    for (const changed_case& k : changed) {
        SCOPED_TRACE(k.what);
        qel_report_capture reports;
        qel_clip& c = make_clip();
        c.load_xml(&stored, 4);
        k.change(c);
        const TiXmlElement after = saved(c);
        std::vector<std::string> fx;
        for (size_t slot = 0; !fx_text(after, slot).empty(); ++slot)
            fx.push_back(fx_text(after, slot));
        EXPECT_EQ(fx, k.written);
    }
    std::filesystem::rename(away, pack);
}

TEST_F(clip_persistence, HandCutElementsLoadWithoutTheirMissingParts)
{
    settings().set_bool("/audiomanager/clips/", "use_cascading_fade", true);
    struct cut_case {
        const char* what;
        const char* xml;
        float keyout;  // expected after loading into a clip with KeyOut 0.5
        std::vector<std::string> effects;
        double volume;
        bool cascade;
    };
    const cut_case cases[] = {
        {"nothing but the element", "<Clip/>", 0.5f, {"x"}, 1.0, true},
        {"no InnerWidget",
         "<Clip clip_audio_fade=\"0.5\" use_cascading_fade=\"0\"><slider_end><Slider value=\"0.8\"/></slider_end>"
         "</Clip>",
         0.8f, {"x"}, 0.5, false},
        {"an empty slider wrapper", "<Clip><slider_end/><InnerWidget/></Clip>", 0.5f, {"x"}, 1.0, true},
        {"a wrapper holding text only", "<Clip><slider_end>0.9</slider_end></Clip>", 0.5f, {"x"}, 1.0, true},
        {"fxbatch without fx", "<Clip><fxbatch/></Clip>", 0.5f, {"0-No-Effect"}, 1.0, true},
        {"fx without a name", "<Clip><fxbatch><fx/><fx name=\"A\"/></fxbatch></Clip>", 0.5f, {"", "A"}, 1.0, true},
    };
    for (const cut_case& k : cases) {
        TiXmlDocument doc;
        ASSERT_TRUE(qel_parse_document(doc, k.xml, std::strlen(k.xml))) << k.what;
        qel_clip& c = make_clip();
        c.keyout().set_value(0.5f);
        c.set_effect_list({"x"});
        c.load_xml(doc.RootElement(), 1);
        EXPECT_EQ(c.get_media(), nullptr) << k.what;
        EXPECT_FLOAT_EQ(c.keyout().get_value(), k.keyout) << k.what;
        EXPECT_EQ(c.get_effect_list(), k.effects) << k.what;
        EXPECT_DOUBLE_EQ(c.get_audio_volume_setting(), k.volume) << k.what << ": older files play with sound";
        EXPECT_EQ(c.cascading_fade().qel_widget::get_value() > 0.5f, k.cascade) << k.what;
    }
    // The cascading fade of an old element follows the setting.
    settings().set_bool("/audiomanager/clips/", "use_cascading_fade", false);
    TiXmlElement old("Clip");
    qel_clip& c = make_clip();
    c.load_xml(&old, 1);
    EXPECT_LE(c.cascading_fade().qel_widget::get_value(), 0.5f);
}

// A stored number beyond a float (a hand-cut file, another machine's patch)
// is clamped to the float range instead of becoming infinite.
TEST_F(clip_persistence, StoredNumbersBeyondAFloatAreClamped)
{
    const char* const xml = "<Clip scale=\"1e300\" currentFrame=\"-1e300\"/>";
    TiXmlDocument doc;
    ASSERT_TRUE(qel_parse_document(doc, xml, std::strlen(xml)));
    qel_clip& c = make_clip();
    c.load_xml(doc.RootElement(), 1);
    EXPECT_EQ(c.get_zoom(), FLT_MAX);
    EXPECT_EQ(c.get_target_zoom(), FLT_MAX);
    EXPECT_TRUE(std::isfinite(c.get_current_frame()));
}

TEST_F(clip_persistence, SameMediaComparesTheNormalisedPath)
{
    flat_media* media = open_flat("same_10x4x4.flat");
    ASSERT_NE(media, nullptr);
    qel_clip& c = make_clip();
    TiXmlElement e("Clip");
    e.SetAttribute("movie", "same_10x4x4.flat");
    EXPECT_FALSE(c.has_same_media(&e)) << "an empty clip";
    c.set_media(media);
    // The working folder is the one the media lies in.
    EXPECT_TRUE(c.has_same_media(&e)) << "a relative path";
    e.SetAttribute("movie", "./sub/../same_10x4x4.flat");
    EXPECT_TRUE(c.has_same_media(&e));
    e.SetAttribute("movie", "SAME_10x4x4.flat");
    EXPECT_FALSE(c.has_same_media(&e)) << "case counts";
    e.SetAttribute("movie", "other_10x4x4.flat");
    EXPECT_FALSE(c.has_same_media(&e));
    TiXmlElement no_movie("Clip");
    EXPECT_FALSE(c.has_same_media(&no_movie));
}

TEST_F(clip_persistence, CopyFollowsThePlayStateOfTheOriginal)
{
    flat_media* media = open_flat("copy_10x4x4.flat");
    ASSERT_NE(media, nullptr);
    const float stop = 0.0f, loop = 1.0f / 6.0f, oneshot = 2.0f / 6.0f;

    // A stopped clip copies neither Speed nor Mode; a playing one both.
    struct copy_case {
        const char* what;
        float mode;
        float speed_after;
        float mode_after;
    };
    const copy_case cases[] = {
        {"stopped", stop, 0.6f, loop},
        {"looping", loop, 0.8f, loop},
    };
    for (const copy_case& k : cases) {
        qel_clip& from = make_clip();
        from.set_media(media);
        from.speed().set_value(0.8f);
        from.mode().set_value(k.mode);
        from.keyin().set_value(0.3f);
        from.keyout().set_value(0.7f);
        from.position().set_value(0.5f);
        from.set_effect_list({"0-No-Effect", "gain"});
        from.get_effect_parameter(1, 0)->set_value(0.9f);
        from.set_audio_volume_setting(0.4);
        from.set_audio_channel(1);
        qel_clip& to = make_clip();
        to.mode().set_value(loop);
        to.copy_from(from);
        EXPECT_EQ(to.get_media(), media) << k.what;
        EXPECT_FLOAT_EQ(to.speed().get_value(), k.speed_after) << k.what;
        EXPECT_FLOAT_EQ(to.mode().get_value(), k.mode_after) << k.what;
        EXPECT_FLOAT_EQ(to.keyin().get_value(), 0.3f) << k.what;
        EXPECT_FLOAT_EQ(to.keyout().get_value(), 0.7f) << k.what;
        EXPECT_FLOAT_EQ(to.position().get_value(), 0.3f) << k.what << ": the copy starts at KeyIn";
        EXPECT_EQ(to.get_effect_list(), from.get_effect_list()) << k.what;
        EXPECT_FLOAT_EQ(gain_of(to), 0.9f) << k.what;
        EXPECT_NE(to.get_effect_parameter(1, 0).raw(), from.get_effect_parameter(1, 0).raw()) << k.what;
        EXPECT_DOUBLE_EQ(to.get_audio_volume_setting(), 0.4) << k.what;
        EXPECT_EQ(to.get_audio_channel_setting(), 1) << k.what;
    }

    // A oneshot that ran out stands at speed 0; its copy plays again at the
    // speed it had (3: Speed 0.8).
    qel_clip& shot = make_clip();
    shot.set_media(media);
    shot.speed().set_value(0.8f);
    shot.mode().set_value(oneshot);
    play(shot, 30);
    ASSERT_EQ(shot.get_speed(), 0.0f) << "the oneshot did not run out";
    qel_clip& again = make_clip();
    again.copy_from(shot);
    EXPECT_NEAR(again.speed().get_value(), 0.8f, 1e-6f);
    EXPECT_FLOAT_EQ(again.mode().get_value(), oneshot);
}

TEST_F(clip_persistence, ParametersAndEffectControls)
{
    qel_clip& c = make_clip();
    c.keyin().set_value(0.1f);
    c.speed().set_value(0.7f);
    c.set_effect_list({"gain", "A"});
    c.get_effect_parameter(0, 0)->set_value(0.5f);
    std::map<std::string, float> values;
    c.export_parameters("/qel/track/1/layer/1/clip/", values);
    EXPECT_FLOAT_EQ(values["/qel/track/1/layer/1/clip/keyin"], 0.1f);
    EXPECT_FLOAT_EQ(values["/qel/track/1/layer/1/clip/speed"], 0.7f) << "the control, not the speed";
    EXPECT_FLOAT_EQ(values["/qel/track/1/layer/1/clip/mode"], 0.2f);
    EXPECT_EQ(values.count("/qel/track/1/layer/1/clip/reset"), 1u);
    // The parameter's output: 0.5 of the gain's 0..4.
    EXPECT_FLOAT_EQ(values["/qel/track/1/layer/1/clip/effect/0"], 2.0f);
    for (const auto& v : values)
        EXPECT_EQ(v.first.find("//"), std::string::npos) << v.first;

    EXPECT_TRUE(c.get_effect_parameter(-1, 0).is_null());
    EXPECT_TRUE(c.get_effect_parameter(2, 0).is_null()) << "the list's length";
    EXPECT_TRUE(c.get_effect_parameter(0, 1).is_null());
    EXPECT_FALSE(c.has_panel());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c.get_control(i).raw(), &c.effect_choice(i)) << i;
    EXPECT_TRUE(c.get_control(4).is_null());
    EXPECT_TRUE(c.get_control(-1).is_null());
    // The panel shows the clip's effects.
    EXPECT_EQ(c.effect_choice(0).get_text(), "gain");
    EXPECT_EQ(c.effect_choice(1).get_text(), "A");
}

TEST_F(clip_persistence, ReleasingAnEffectChoiceTakesTheChoicesInOrder)
{
    qel_clip& c = make_clip();
    const char* shown[] = {"A", "0-No-Effect", "B", "0-No-Effect"};
    for (int i = 0; i < 4; ++i) {
        c.effect_choice(i).set_selection_by_text(shown[i]);
        ASSERT_EQ(c.effect_choice(i).get_text(), shown[i]);
    }
    c.on_child_changed({12.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(c.get_effect_list(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(c.get_selected_effect_slot(), 2);
    // Clearing the clip shows no effect in every choice.
    c.clear();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c.effect_choice(i).get_text(), "0-No-Effect") << i;
}

// Packs whose names the folder may list in any order, each but the
// pass-through painting everything magenta: a choice the user never made
// shows on the picture.
TEST_F(clip_persistence, UnusedSlotsShowNoEffectSoAClickOnASlotAddsNothing)
{
    const char* const magenta = "void main() { gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0); }\n";
    for (const char* name : {"Trails", "zoom", "Echo", "_Overlay", "sys_hidden", "gain", "A", "B"})
        write_pack(std::string(name) + ".fxpack", magenta);
    qel_effectregistry& r = scan();
    EXPECT_EQ(r.final_effect_names(),
              (std::vector<std::string>{"0-No-Effect", "A", "B", "Echo", "gain", "Trails", "zoom"}));
    EXPECT_EQ(r.names().front(), "0-No-Effect");

    flat_media* media = open_flat("plain_1x16x16.flat");
    ASSERT_NE(media, nullptr);
    qel_clip& c = make_clip();
    c.set_media(media);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c.effect_choice(i).get_text(), "0-No-Effect") << i;
    for (float slot : {12.0f, 10.0f}) {  // a release on slot 2, then on slot 0
        c.on_child_changed({slot, 0.0f, 0.0f, 1.0f});
        EXPECT_EQ(c.get_effect_list(), (std::vector<std::string>{"0-No-Effect"})) << slot;
    }
    play(c, 1);
    c.render();
    const test_picture out = read_texture(c.get_output_texture());
    ASSERT_GT(out.w, 0);
    const auto shown = out.at(2, 2);
    const auto colour = qel_flat_colour(0);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(shown[k], colour[static_cast<size_t>(k)]) << "channel " << k;

    // A clip with one effect: the slots after it stay empty.
    qel_clip& one = make_clip();
    one.set_effect_list({"Echo"});
    EXPECT_EQ(one.effect_choice(0).get_text(), "Echo");
    one.on_child_changed({11.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(one.get_effect_list(), (std::vector<std::string>{"Echo"}));
}

TEST_F(clip_persistence, ClipInfoRepliesDescribeTheMedia)
{
    struct info_case {
        const char* what;
        int kind;
        bool complete;
        const char* cache;
    };
    const info_case cases[] = {
        {"a movie", qel_media_kind::movie, false, "cachecomplete"},
        {"an uncached folder", qel_media_kind::picture_folder, false, "notcachecomplete"},
        {"a cached folder", qel_media_kind::picture_folder, true, "cachecomplete"},
    };
    const qel_osc_dispatch_scope asked("/qel/track/1/layer/2/clip");
    for (const info_case& k : cases) {
        kind_media media(k.kind, k.complete);
        ASSERT_TRUE(media.open("/shows/clipinfo_25x32x24.flat"));
        qel_clip c;
        c.set_media(&media);
        replies.clear();
        EXPECT_TRUE(c.handle_osc_message({word("tag-9"), word("ClipInfo")}, "tag-9")) << k.what;
        ASSERT_EQ(replies.size(), 1u) << k.what;
        const reply r = parse(replies[0]);
        EXPECT_EQ(r.bundle_time_tag, 1u) << k.what;
        EXPECT_EQ(r.address, "/qel/reply") << k.what;
        EXPECT_EQ(r.strings, (std::vector<std::string>{"tag-9", "/qel/track/1/layer/2/clip", k.cache,
                                                       "/shows/clipinfo_25x32x24.flat"}))
            << k.what;
        EXPECT_EQ(r.time_tag, 1u) << k.what;
        EXPECT_TRUE(r.time_tag_before_ints) << k.what;
        EXPECT_EQ(r.ints, (std::vector<int>{25, 32, 24, 40})) << k.what;
    }

    // Without a tag the address comes first; "CLEAR" empties the clip.
    kind_media media(qel_media_kind::movie, false);
    ASSERT_TRUE(media.open("/shows/clear_5x2x2.flat"));
    qel_clip c;
    c.set_media(&media);
    replies.clear();
    EXPECT_TRUE(c.handle_osc_message({word("CLEAR")}, ""));
    EXPECT_EQ(c.get_media(), nullptr);
    ASSERT_EQ(replies.size(), 1u);
    const reply r = parse(replies[0]);
    EXPECT_EQ(r.strings, (std::vector<std::string>{"/qel/track/1/layer/2/clip", "empty", "empty"}));
    EXPECT_EQ(r.ints, (std::vector<int>{0, 0, 0, 0}));

    // Without the OSC controller nothing is sent.
    qel_mixer_room_hooks().have_osc_controller = [] { return false; };
    replies.clear();
    EXPECT_TRUE(c.handle_osc_message({word("clipinfo")}, ""));
    EXPECT_TRUE(replies.empty());
}

// A request whose tag cannot fit the 8 KB reply gets none; the sender's
// oversized tag is a log line, not an error report.
TEST_F(clip_persistence, AReplyTooLargeForItsBufferIsLoggedNotReported)
{
    qel_clip& c = make_clip();
    qel_remote_log::instance().forget();
    const int reports_before = reports();
    replies.clear();
    const std::string tag(9000, 't');
    {
        qel_report_capture log;
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(c.handle_osc_message({word(tag), word("clipinfo")}, tag));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("clip info reply not sent"), std::string::npos) << log.lines()[0];
    }
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(reports(), reports_before);
}

TEST_F(clip_persistence, RemoteMediaPathsOpenOnlyWhenAllowed)
{
    const std::string path = (dir.path() / "remote_10x4x4.flat").string();
    qel_write_text_file(path, "flat");
    qel_clip& c = make_clip();
    qel_remote_log::instance().forget();
    const int reports_before = reports();
    {
        // Another machine's refused paths: one log line in a while, never
        // an error report.
        qel_report_capture log;
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(c.handle_osc_message({word(path)}, ""));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("refused"), std::string::npos) << log.lines()[0];
    }
    EXPECT_EQ(c.get_media(), nullptr) << "remote file loads are off by default";
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(reports(), reports_before);

    qel_mixer_room_hooks().remote_file_loads_allowed = [] { return true; };
    EXPECT_TRUE(c.handle_osc_message({word("t"), word(path)}, "t"));
    ASSERT_NE(c.get_media(), nullptr);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(parse(replies[0]).strings.back(), c.get_media()->media_file);

    // A path that does not open still answers, reporting "empty".
    replies.clear();
    EXPECT_TRUE(c.handle_osc_message({word(path + ".missing")}, ""));
    EXPECT_EQ(c.get_media(), nullptr);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(parse(replies[0]).strings.back(), "empty");

    // With "ignore_old_BO" set, "clear" does nothing.
    ASSERT_TRUE(c.handle_osc_message({word(path)}, ""));
    settings().set_bool("/osc/", "ignore_old_BO", true);
    replies.clear();
    EXPECT_TRUE(c.handle_osc_message({word("clear")}, ""));
    EXPECT_NE(c.get_media(), nullptr);
    EXPECT_TRUE(replies.empty());

    // Numbers set the value as for any widget.
    qel_osc_argument one;
    one.type = 'f';
    one.f = 1.0f;
    EXPECT_TRUE(c.handle_osc_message({one}, ""));
}

TEST_F(clip_persistence, MediaListsFollowTheMediaManager)
{
    qel_mediamanager::lists_changed = [] {
        qel_clip::refresh_media_lists();
        qel_choice2::refresh_all();
    };
    qel_clip& c = make_clip();
    c.ensure_panel();
    flat_media* first = open_flat("first_10x4x4.flat");
    flat_media* second = open_flat("second_10x4x4.flat");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    qel_mediamanager::lists_changed = nullptr;
    qel_choice2& videos = c.media_list(0);
    ASSERT_GE(videos.row_button_count(), 2u);
    EXPECT_EQ(videos.row(0).get_text(), first->media_file);
    EXPECT_EQ(videos.row(1).get_text(), second->media_file);
    // Taking a media selects it in its list; choosing a row opens it.
    c.set_media(second);
    EXPECT_EQ(videos.get_selection(), 1);
    videos.set_selection(0);
    c.on_child_changed({23.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(c.get_media(), first);
}

// A list's face names the clip's own file or nothing: never the first row
// nor the media the clip had before. The file of a clip that could not open
// it (moved away) is named on the face of its kind's list.
TEST_F(clip_persistence, MediaListFacesNameOnlyTheClipsOwnFile)
{
    qel_mediamanager::lists_changed = [] {
        qel_clip::refresh_media_lists();
        qel_choice2::refresh_all();
    };
    flat_media* first = open_flat("first_10x4x4.flat");
    flat_media* gone = open_flat("gone_10x4x4.flat");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(gone, nullptr);
    qel_mediamanager::lists_changed = nullptr;
    const std::string gone_path = gone->media_file, picture_path = (dir.path() / "gone.png").string();
    const auto element_of = [](const std::string& movie) {
        TiXmlElement e("Clip");
        e.SetAttribute("movie", movie.c_str());
        return e;
    };
    const TiXmlElement gone_movie = element_of(gone_path), gone_picture = element_of(picture_path);
    std::filesystem::rename(gone_path, gone_path + ".away");

    struct face_case {
        const char* what;
        std::function<void(qel_clip&)> steps;
        std::array<std::string, 4> faces;  // video, live, Flash, pictures
    };
    const face_case cases[] = {
        {"its movie missing, the panel built before", [&](qel_clip& c) { c.ensure_panel(); c.load_xml(&gone_movie, 1); },
         {gone_path, "", "", ""}},
        {"its movie missing, the panel built after", [&](qel_clip& c) { c.load_xml(&gone_movie, 1); c.ensure_panel(); },
         {gone_path, "", "", ""}},
        {"another movie played before",
         [&](qel_clip& c) {
             c.set_media(first);
             c.ensure_panel();
             c.load_xml(&gone_movie, 1);
         },
         {gone_path, "", "", ""}},
        {"a copy of such a clip",
         [&](qel_clip& c) {
             qel_clip& missing = make_clip();
             missing.load_xml(&gone_movie, 1);
             c.set_media(first);
             c.ensure_panel();
             c.copy_from(missing);
         },
         {gone_path, "", "", ""}},
        {"its picture missing", [&](qel_clip& c) { c.ensure_panel(); c.load_xml(&gone_picture, 1); },
         {"", "", "", picture_path}},
        {"cleared after a movie",
         [&](qel_clip& c) {
             c.set_media(first);
             c.ensure_panel();
             c.clear();
         },
         {"", "", "", ""}},
        {"playing a movie", [&](qel_clip& c) { c.ensure_panel(); c.set_media(first); }, {first->media_file, "", "", ""}},
    };
    for (const face_case& k : cases) {
        SCOPED_TRACE(k.what);
        qel_clip& c = make_clip();
        {
            qel_report_capture reports;
            k.steps(c);
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.media_list(i).get_text(), k.faces[static_cast<size_t>(i)]) << "list " << i;
    }
    std::filesystem::rename(gone_path + ".away", gone_path);
}
}
