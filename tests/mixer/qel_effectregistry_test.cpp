// The effect registry over a folder of packs the test writes: which files
// become effects under which names, what a pack that cannot be loaded or a
// missing name says and how often, the parameter widgets per owner, and the
// pictures a pack brings.
#include "mixer/qel_effect_fixture.h"

#include "widgets/qel_colorpicker.h"
#include "support/qel_test_log.h"
#include "widgets/qel_slider.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tinyxml.h>

namespace {
// The smallest effect that draws: one neighbour sampler, so one source, and no inputs or
// parameters. The tests on sources and on the rewritten pack depend on that.
const char* const pass_through = "uniform sampler2D qel_tex_plus_0_qel;\n"
                                 "void main() { gl_FragColor = texture2D(qel_tex_plus_0_qel, gl_TexCoord[0].st); }\n";

// Compares whole names with their letter case, and counts repeats, which a lookup by name would
// hide.
size_t count(const std::vector<std::string>& list, const std::string& name)
{
    return static_cast<size_t>(std::count(list.begin(), list.end(), name));
}

using effect_registry = effect_test;

// Sys_blur and sys_blur must be two files here, so the test needs a file system that tells letter
// case apart.
TEST_F(effect_registry, ScanTakesPackFilesByNameAndLeavesTheRest)
{
    struct file_case {
        const char* file;
        const char* name;  // the effect it becomes; null: none
        size_t listed;     // times in names
        bool offered;      // in the final-effect names
    };
    // The name is cut at the last full stop, so notes.zip.txt becomes "notes.zip"; its "zip"
    // counts although it is not the final extension. The sys_ prefix is matched with its case:
    // Sys_blur is still offered.
    const file_case files[] = {
        {"_ripple.fxpack", nullptr, 0, false},  // inactive
        {"waves.tar", nullptr, 0, false},       // neither "fxpack" nor "zip"
        {".hidden.fxpack", nullptr, 0, false},
        {"notes.zip.txt", "notes.zip", 1, true},
        {"Sys_blur.fxpack", "Sys_blur", 1, true},
        {"sys_blur.fxpack", "sys_blur", 1, false},  // used by code only
        {"ripple.fxpack", "ripple", 2, true},       // and ripple.zip below
        {"ripple.zip", "ripple", 2, true},
    };
    for (const auto& f : files)
        write_pack(f.file, pass_through);
    // A folder with a pack's name must not become an effect.
    std::filesystem::create_directories(effects / "folder.fxpack");

    qel_effectregistry& r = scan();
    for (const auto& f : files) {
        if (!f.name) {
            // Cut at the last full stop, as the registry does, so the name looked for is the one
            // the file would have had.
            const std::string stem = std::string(f.file).substr(0, std::string(f.file).rfind('.'));
            EXPECT_EQ(count(r.names(), stem), 0u) << f.file;
            continue;
        }
        EXPECT_EQ(count(r.names(), f.name), f.listed) << f.file;
        EXPECT_EQ(count(r.final_effect_names(), f.name), f.offered ? f.listed : 0u) << f.file;
        ASSERT_NE(r.find(f.name), nullptr) << f.file;
        EXPECT_TRUE(r.find(f.name)->loaded()) << f.file;
    }
    // Both ripple files are listed, so there are five names, but they share one entry among the
    // effects, which makes four.
    EXPECT_EQ(r.names().size(), 5u);
    EXPECT_EQ(r.effect_count(), 4u);
    EXPECT_EQ(r.find("folder"), nullptr);

    // The two ripple files: the one the folder lists later holds the name.
    std::string later;
    // The order of a directory_iterator is unspecified, so the test walks the folder itself to
    // learn which ripple file comes last instead of assuming one.
    for (const auto& e : std::filesystem::directory_iterator(effects)) {
        const std::string file = e.path().filename().string();
        if (file == "ripple.fxpack" || file == "ripple.zip")
            later = file;
    }
    EXPECT_EQ(r.find("ripple")->path(), r.folder() + later);

    // A rescan builds the same lists, nothing twice more.
    const std::vector<std::string> names = r.names();
    // Copies, because the scan below rebuilds the registry's own lists.
    const std::vector<std::string> finals = r.final_effect_names();
    r.scan();
    EXPECT_EQ(r.names(), names);
    EXPECT_EQ(r.final_effect_names(), finals);
    EXPECT_EQ(r.effect_count(), 4u);
}

TEST_F(effect_registry, MissingFolderGivesNoEffects)
{
    // This remove deletes a directory only when it is empty, so no pack may be written before it.
    std::filesystem::remove(effects);
    qel_effectregistry& r = scan();
    EXPECT_TRUE(r.names().empty());
    EXPECT_EQ(reports(), 0);
}

// The messages are counted in three steps: the scan's load gives one, five frames of drawing give
// one more together, and the second scan tries the load again and gives the third.
TEST_F(effect_registry, PackWithoutSourceIsReportedOncePerScanAndGivesTheNullTexture)
{
    ASSERT_TRUE(qel_write_zip(effects / "empty.fxpack", {{"textures/readme.txt", "no shader here"}}));
    // Taken before the scan, because the scan itself loads the pack and reports the failure.
    const int before = reports();
    qel_effectregistry& r = scan();
    const std::string path = r.folder() + "empty.fxpack";
    EXPECT_EQ(last_report(), "No shader source in effect pack " + path);
    EXPECT_EQ(reports(), before + 1);
    EXPECT_EQ(count(r.names(), "empty"), 1u);  // listed all the same

    test_owner& clip = owner();
    const GLuint input = make_flat_input(16, 16, {9, 9, 9, 255});
    // Asked for frame after frame, as playback would, to show that the message does not repeat
    // with each call.
    for (int frame = 0; frame < 5; ++frame)
        EXPECT_EQ(r.apply(nullptr, input, "empty", ptr(clip), 16, 16), manager->null_texture());
    EXPECT_FALSE(r.has_multiple_sources("empty"));
    EXPECT_TRUE(r.get_parameter("empty", &clip, 0).is_null());
    // The failed load is not tried again: one more message for all of it.
    EXPECT_EQ(last_report(), "effect empty could not be loaded");
    EXPECT_EQ(reports(), before + 2);

    r.scan();
    EXPECT_EQ(last_report(), "No shader source in effect pack " + path);
    EXPECT_EQ(reports(), before + 3);
}

// The check is on the log lines and not on the settings, because a second message from wxWidgets
// about the bad archive would show up only there.
TEST_F(effect_registry, FileThatIsNoArchiveIsToldByTheLoadsOwnReportOnly)
{
    qel_write_text_file(effects / "junk.zip", "not an archive at all");
    qel_capture_log log;
    // SetActiveTarget returns the target it replaces. That one has to be put back before log goes
    // out of scope, or wxLog would be left pointing at a destroyed object.
    wxLog* previous = wxLog::SetActiveTarget(&log);
    qel_effectregistry& r = scan();
    wxLog::SetActiveTarget(previous);
    // Comparing the whole list fails on an extra line as well as on a missing one.
    EXPECT_EQ(log.lines, std::vector<std::string>{"No shader source in effect pack " + r.folder() + "junk.zip"});
}

TEST_F(effect_registry, MissingNameGivesTheNullTextureAndOneReportPerScan)
{
    qel_effectregistry& r = scan();
    test_owner& clip = owner();
    const GLuint input = make_flat_input(16, 16, {9, 9, 9, 255});
    const int before = reports();
    // Three calls, one message: the registry remembers that it has already reported this name.
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(r.apply(nullptr, input, "nope", ptr(clip), 16, 16), manager->null_texture());
    EXPECT_EQ(last_report(), "effect nope does not exist");
    EXPECT_EQ(reports(), before + 1);
    TiXmlElement e("Effect");
    std::map<std::string, float> values;
    // Saving and exporting for an unknown name fail without adding to the element. They are silent
    // too: the count at the end leaves room for no message of theirs.
    EXPECT_FALSE(r.save_parameters("nope", &clip, &e));
    EXPECT_FALSE(r.export_parameters("/p/", values, "nope", &clip));
    EXPECT_EQ(e.FirstChildElement(), nullptr);
    // A scan forgets which names were reported, so the next use of the missing effect is reported
    // once more.
    r.scan();
    EXPECT_EQ(r.apply(nullptr, input, "nope", ptr(clip), 16, 16), manager->null_texture());
    EXPECT_EQ(reports(), before + 2);
}

// A pack written after the scan (as the correction wizard writes its pack)
// is taken in by name, under the scan's rules, without a new scan.
TEST_F(effect_registry, PickUpTakesInAPackWrittenAfterTheScanByNameOnly)
{
    write_pack("known.fxpack", pass_through);
    qel_effectregistry& r = scan();
    // Kept to show later that neither picking up other names nor picking up this one replaces the
    // effect; a caller's pointer stays good through both.
    const qel_fxpack* known = r.find("known");
    ASSERT_NE(known, nullptr);
    // Makes "late" a name already reported as missing, so the test also covers that such a name
    // can still be picked up.
    r.apply(nullptr, make_flat_input(16, 16, {9, 9, 9, 255}), "late", ptr(owner()), 16, 16);
    EXPECT_EQ(last_report(), "effect late does not exist");

    for (const char* file : {"late.fxpack", "Alpha.zip", "_off.fxpack", "sys_late.fxpack", "other.fxpack"})
        write_pack(file, pass_through);
    struct pick_case {
        const char* name;
        bool known_after;
    };
    // "_off" has a file but is inactive by its underscore, "missing" has none, and the empty name
    // must be refused. "Alpha" shows that a .zip is found as well as a .fxpack.
    const pick_case cases[] = {
        {"late", true}, {"Alpha", true}, {"_off", false}, {"sys_late", true}, {"missing", false}, {"", false},
    };
    for (const pick_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.pick_up(c.name), c.known_after);
        ASSERT_EQ(r.find(c.name) != nullptr, c.known_after);
        if (c.known_after) {
            EXPECT_TRUE(r.find(c.name)->loaded());
        }
    }
    EXPECT_EQ(r.find("known"), known) << "a known effect stays as it is";
    EXPECT_TRUE(r.pick_up("known"));
    EXPECT_EQ(r.find("known"), known);
    EXPECT_EQ(r.find("other"), nullptr) << "only the name asked for";
    // The packs were picked up as late, Alpha, sys_late, so the list is kept in order of name and
    // not of arrival.
    EXPECT_EQ(r.names(), (std::vector<std::string>{"Alpha", "known", "late", "sys_late"}));
    // sys_late is known by name but left out here, the same rule as in the scan.
    EXPECT_EQ(r.final_effect_names(), (std::vector<std::string>{"Alpha", "known", "late"}));

    // Picked up, then gone from the registry by a scan of a folder without
    // it: missing again, and said so again.
    std::filesystem::remove(effects / "late.fxpack");
    r.scan();
    // Read after the scan, so the difference below counts the message of apply alone.
    const int before = reports();
    r.apply(nullptr, make_flat_input(16, 16, {9, 9, 9, 255}), "late", ptr(owner()), 16, 16);
    EXPECT_EQ(reports(), before + 1);
}

// The number of sources decides: the neighbour sampler alone is one, and with the accumulation
// buffer there are two.
TEST_F(effect_registry, SourcesDecideWhetherAnEffectWantsTheMedia)
{
    write_pack("one.fxpack", pass_through);
    write_pack("two.fxpack", "uniform sampler2D qel_tex_plus_0_qel;\nuniform sampler2D qel_accum_buffer_0_qel;\n"
                             "void main() { gl_FragData[0] = texture2D(qel_tex_plus_0_qel, gl_TexCoord[0].st)\n"
                             " + texture2D(qel_accum_buffer_0_qel, gl_TexCoord[1].st); }\n");
    qel_effectregistry& r = scan();
    EXPECT_FALSE(r.has_multiple_sources("one"));
    EXPECT_TRUE(r.has_multiple_sources("two"));
}

// gain 0..4 starting at 0.25 (value 1), a colour, a parameter with a widget
// word nobody knows, then a second slider.
const char* const parameter_source = "uniform sampler2D qel_tex_plus_0_qel;\n"
                                     "uniform float qel_vertslider_gain_0_4_0x25_qel;\n"
                                     "uniform vec4 qel_colorcontrol_tint_1_0x5_0_1_qel;\n"
                                     "uniform float qel_knob_odd_0_1_1_qel;\n"
                                     "uniform float qel_vertslider_speed_2_10_0x5_qel;\n"
                                     "void main() { gl_FragColor = texture2D(qel_tex_plus_0_qel, gl_TexCoord[0].st)"
                                     " * qel_vertslider_gain_0_4_0x25_qel * qel_colorcontrol_tint_1_0x5_0_1_qel"
                                     " * qel_knob_odd_0_1_1_qel * qel_vertslider_speed_2_10_0x5_qel; }\n";

TEST_F(effect_registry, ParameterWidgetsStartFromTheDeclarationAndKeepTheirPlaces)
{
    write_pack("params.fxpack", parameter_source);
    qel_effectregistry& r = scan();
    test_owner& clip = owner();

    // The start value is the fraction applied to the range: 0 + 0.25 * (4 - 0) = 1.
    qel_ptr<qel_widget> gain = r.get_parameter("params", &clip, 0);
    ASSERT_FALSE(gain.is_null());
    EXPECT_EQ(gain->get_type(), qel_type_slider);
    EXPECT_EQ(gain->get_label(), "gain");
    EXPECT_FLOAT_EQ(gain->get_value(), 1.0f);
    EXPECT_EQ(gain->get_parent().raw(), &clip);
    qel_ptr<qel_widget> tint = r.get_parameter("params", &clip, 1);
    ASSERT_FALSE(tint.is_null());
    EXPECT_EQ(tint->get_type(), qel_type_colorpicker);
    // The unknown word keeps its index with no widget; the next one follows.
    EXPECT_TRUE(r.get_parameter("params", &clip, 2).is_null());
    qel_ptr<qel_widget> speed = r.get_parameter("params", &clip, 3);
    ASSERT_FALSE(speed.is_null());
    // 2 + 0.5 * (10 - 2) = 6.
    EXPECT_FLOAT_EQ(speed->get_value(), 6.0f);
    // Indices past the end and below zero give a null pointer, so a caller can count upwards from
    // 0, but must not stop at the first null: index 2 is null as well.
    EXPECT_TRUE(r.get_parameter("params", &clip, 4).is_null());
    EXPECT_TRUE(r.get_parameter("params", &clip, -1).is_null());

    std::map<std::string, float> values;
    // The keys are the prefix followed by the parameter's index in the declaration, so the widget
    // word nobody knows leaves a gap at 2 and speed is still at 3.
    EXPECT_TRUE(r.export_parameters("/clip/effect/1/param/", values, "params", &clip));
    EXPECT_FLOAT_EQ(values["/clip/effect/1/param/0"], 1.0f);
    EXPECT_FLOAT_EQ(values["/clip/effect/1/param/3"], 6.0f);
    EXPECT_EQ(values.count("/clip/effect/1/param/2"), 0u);

    // Saved in order of the widgets that exist; loaded back by that order.
    gain->set_value(0.5f);
    // set_value takes the position from 0 to 1, while get_value answers in the slider's range:
    // gain at 0.5 reads 2 and speed at 1 reads 10.
    speed->set_value(1.0f);
    TiXmlElement saved("Effect");
    ASSERT_TRUE(r.save_parameters("params", &clip, &saved));
    std::vector<std::string> elements;
    for (const TiXmlElement* e = saved.FirstChildElement(); e; e = e->NextSiblingElement())
        elements.push_back(e->Value());
    // Three elements for four parameters, since the one without a widget writes nothing.
    EXPECT_EQ(elements, (std::vector<std::string>{"Slider", "ColorPicker", "Slider"}));

    test_owner& other = owner();
    int index = 0;
    // Here index counts saved elements, not declarations. The third element is loaded with index 2
    // and has to reach parameter 3, so passing a declaration index to load_parameter would miss
    // its widget.
    for (const TiXmlElement* e = saved.FirstChildElement(); e; e = e->NextSiblingElement())
        EXPECT_TRUE(r.load_parameter("params", index++, &other, e, 1));
    EXPECT_FLOAT_EQ(r.get_parameter("params", &other, 0)->get_value(), 2.0f);
    EXPECT_FLOAT_EQ(r.get_parameter("params", &other, 3)->get_value(), 10.0f);
    // Each owner has widgets of its own.
    EXPECT_FLOAT_EQ(r.get_parameter("params", &clip, 0)->get_value(), 2.0f);
    EXPECT_NE(r.get_parameter("params", &other, 0).raw(), gain.raw());
}

// The qel_ptr handles turn null when their widget is deleted, which is how the test sees what was
// released.
TEST_F(effect_registry, ReleasingAnOwnerDeletesOnlyItsWidgets)
{
    write_pack("params.fxpack", parameter_source);
    qel_effectregistry& r = scan();
    test_owner& a = owner();
    test_owner& b = owner();
    qel_ptr<qel_widget> wb = r.get_parameter("params", &b, 0);
    // Taken after b's widget exists and before a's, so returning to this size means that a's
    // widgets are gone and b's are still there.
    const size_t widgets = g_widgetreg->size();
    qel_ptr<qel_widget> wa = r.get_parameter("params", &a, 0);
    EXPECT_GT(g_widgetreg->size(), widgets);
    r.release_owner(&a);
    EXPECT_TRUE(wa.is_null());
    EXPECT_FALSE(wb.is_null());
    EXPECT_EQ(g_widgetreg->size(), widgets);
    test_owner& never = owner();
    // An owner that never asked for a parameter has nothing to release; the call must do no harm
    // to the others.
    r.release_owner(&never);
    EXPECT_FALSE(wb.is_null());

    // A rescan replaces every effect: the old widgets go, new ones start
    // from the declaration.
    wb->set_value(0.0f);
    r.scan();
    EXPECT_TRUE(wb.is_null());
    EXPECT_FLOAT_EQ(r.get_parameter("params", &b, 0)->get_value(), 1.0f);
}

TEST_F(effect_registry, PackPicturesGoIntoAPrivateFolderUnderTheEffectName)
{
    // The folder's name ends in a separator, so the file names below are simply appended to it.
    const std::string& folder = qel_effect_picture_folder();
    ASSERT_FALSE(folder.empty());
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be read, write and search for the owner
    // and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Something planted under the name the picture will get is replaced,
    // never written through.
    const auto outside = dir.path() / "outside.png";
    qel_write_text_file(outside, "keep me");
    // create_symlink fails if the name is taken, for instance by a picture from an earlier run.
    // Removing a file that is not there is no error.
    std::filesystem::remove(folder + "pictnoise.png");
    std::filesystem::create_symlink(outside, folder + "pictnoise.png");

    // The picture is stored as the effect's name followed by its file name, so noise.png from pict
    // becomes pictnoise.png. The last entry's path climbs with "..", and nothing of it may appear
    // above the folder.
    ASSERT_TRUE(qel_write_zip(effects / "pict.fxpack", {{"effects/pict.qef", pass_through},
                                                          {"textures/noise.png", "PNGDATA"},
                                                          {"textures/README", "no full stop: not a picture"},
                                                          {"textures/sub/../../escape.png", "out"}}));
    qel_effectregistry& r = scan();
    ASSERT_TRUE(r.find("pict")->loaded());
    // Had the picture been written through the link, this file would now hold PNGDATA.
    EXPECT_EQ(qel_read_text_file(outside), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(folder + "pictnoise.png"));
    EXPECT_EQ(qel_read_text_file(folder + "pictnoise.png"), "PNGDATA");
    EXPECT_FALSE(std::filesystem::exists(folder + "pictREADME"));
    // Two steps, because the path ends in a separator: the first parent_path takes off just that,
    // the second goes up a level.
    const auto parent = std::filesystem::path(folder).parent_path().parent_path();
    EXPECT_FALSE(std::filesystem::exists(parent / "escape.png"));
    EXPECT_FALSE(std::filesystem::exists(parent / "pictescape.png"));
}

TEST_F(effect_registry, RewrittenPackIsReadAfreshByTheNextScan)
{
    write_pack("fx.fxpack", pass_through);
    qel_effectregistry& r = scan();
    // Shows that the input found at the end comes from the new text.
    ASSERT_TRUE(r.find("fx")->inputs().empty());
    // Longer, and different at its end.
    write_pack("fx.fxpack", "// now with the clock\n" + std::string(pass_through) + "uniform float qel_millis_qel;\n");
    r.scan();
    ASSERT_TRUE(r.find("fx")->loaded()) << last_report();
    // Linking is checked apart from loading: the new text must also make a working program, not
    // just be read.
    EXPECT_TRUE(r.find("fx")->linked()) << last_report();
    EXPECT_EQ(r.find("fx")->inputs().size(), 1u);
}
}
