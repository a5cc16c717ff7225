// The "Element" page without GL: which fields a selection of elements can
// edit, how the fields write into the elements (rotation and scale as
// differences, a rebuilt grid taking the rotation at once), the skin
// picture lists, the buttons that act on the stage and the "one element"
// rule of the mesh buttons.
#include "qel_keystone_fixture.h"

#include "keystone/qel_keystone2elementcontrol.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_log.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
// Radians per degree; angle() answers in radians while the tests state their turns in degrees.
constexpr double degree = 3.14159265358979323846 / 180.0;

// Each test builds elements with add(), binds the page to them through set_elements(all()), then
// moves a field or hands the page a report, and reads the result back from the elements
// themselves. The test owns the elements; the page only gets pointers.
class ElementPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        page = std::make_unique<qel_keystone2elementcontrol>();
        // The hook is static and so shared between tests. It is kept here because a test may
        // replace it with a lambda that captures its own locals.
        saved_ask = qel_keystone2elementcontrol::ask_mesh_file;
    }
    void TearDown() override
    {
        // By now the locals captured by a test's replacement are gone, so the kept hook goes back
        // first. The page is then destroyed before the elements it was bound to.
        qel_keystone2elementcontrol::ask_mesh_file = saved_ask;
        page.reset();
        elements.clear();
    }
    // The returned reference stays valid while further elements are added, because the vector
    // holds unique_ptrs and only those move when it grows. It ends with elements.clear(). Rotation
    // counts in steps of ten degrees, so 4.5 is a turn of 45 degrees.
    qel_keystone2element& add(int pivots, int precision, double rotation = 0.0, int scale = 100)
    {
        elements.push_back(make_element(pivots, precision));
        qel_keystone2element& e = *elements.back();
        e.rotation = rotation;
        // Applied at once, so that the control points already stand at the given rotation before
        // the page is bound and starts to work in differences from it.
        e.apply_rotation();
        e.scale_percent = scale;
        e.apply_scale();
        return e;
    }
    // Ownership stays with the unique_ptrs in elements, so a list made here must not be used after
    // elements.clear().
    std::vector<qel_ptr<qel_keystone2element>> all() const
    {
        std::vector<qel_ptr<qel_keystone2element>> out;
        for (const auto& e : elements)
            out.push_back(qel_ptr<qel_keystone2element>(e.get()));
        return out;
    }
    // The angle of a control point about its element, as the element turns
    // it (measured from the y axis).
    static double angle(const qel_keystone2element& e, size_t i)
    {
        const qel_keystone2pivot& p = *e.get_pivots()[i];
        // The arguments are x, y instead of the usual y, x, so zero lies on the y axis and the
        // angle grows towards x. The corner (-0.5, -0.5) gives -135 degrees, and turned by 45
        // degrees to (-0.707, 0) it gives -90. Both are far from the jump at 180 degrees, so two
        // angles can simply be subtracted.
        return std::atan2(static_cast<double>(p.transX), static_cast<double>(p.transY));
    }
    // Calls the page's handler directly, as if the child with this id had reported; the id travels
    // as a float in the first component.
    void release(int id) { page->on_child_changed({static_cast<float>(id), 0.0f, 0.0f, 1.0f}); }

    // Declared before the page and the elements, so it is built before them and destroyed after
    // them.
    registry_fixture registry;
    render_size_scope size{64, 64};
    std::unique_ptr<qel_keystone2elementcontrol> page;
    std::vector<std::unique_ptr<qel_keystone2element>> elements;
    std::function<std::string()> saved_ask;
};
}

TEST_F(ElementPage, BindingOffersOnlyTheValuesEveryElementShares)
{
    // The 2 fields describe the second element; the first one is the same in each row. The four
    // flags say which fields must stay enabled.
    struct row {
        const char* what;
        int pivots2, precision2;
        double rotation2;
        int scale2;
        bool grade, pivots, rotation, scale;
    };
    // Each row after the first changes a single value against the first element (2 pivots, grade
    // 10, rotation 0, scale 100), so exactly one field has to drop out.
    const row rows[] = {
        {"all equal", 2, 10, 0.0, 100, true, true, true, true},
        {"other pivot count", 3, 10, 0.0, 100, true, false, true, true},
        {"other grade", 2, 20, 0.0, 100, false, true, true, true},
        {"other rotation", 2, 10, 1.0, 100, true, true, false, true},
        {"other scale", 2, 10, 0.0, 120, true, true, true, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        elements.clear();
        add(2, 10);
        add(r.pivots2, r.precision2, r.rotation2, r.scale2);
        page->set_elements(all());
        // The entries refer to the page's own controls, so the checks read what the page shows
        // after this binding. A field that dropped out shows dashes instead of either element's
        // value.
        const struct {
            qel_intcontrol& field;
            bool enabled;
            std::string shown;
        } fields[] = {{page->grade_field, r.grade, "Grade  10"},
                      {page->pivots_field, r.pivots, "Pivots  2"},
                      {page->rotation_field, r.rotation, "Rotation  0"},
                      {page->scale_field, r.scale, "Scale  100"}};
        for (const auto& f : fields) {
            EXPECT_EQ(f.field.get_enabled() != 0, f.enabled) << f.field.get_text();
            EXPECT_EQ(f.field.get_text(), f.enabled ? f.shown : std::string("---"));
        }
    }
}

TEST_F(ElementPage, GradeAndPivotsWriteOnlyTheElementsThatShareThem)
{
    // The grade is shared and the pivot counts differ, so binding leaves the grade field enabled
    // and the pivots field disabled.
    qel_keystone2element& a = add(2, 10);
    qel_keystone2element& b = add(3, 10);
    page->set_elements(all());
    page->grade_field.set_int(40);
    EXPECT_EQ(a.get_precision(), 40);
    EXPECT_EQ(b.get_precision(), 40);
    // The disabled pivots field writes nothing even when moved.
    page->pivots_field.set_int(5);
    EXPECT_EQ(a.get_pivot_count(), 2);
    EXPECT_EQ(b.get_pivot_count(), 3);
}

TEST_F(ElementPage, RotationIsShownInTenthsOfADegreeAndTurnsByTheDifference)
{
    qel_keystone2element& e = add(2, 10, 4.5);
    page->set_elements(all());
    // The element counts in ten degrees and the field in tenths of a degree, a factor of 100: 4.5
    // shows as 450, and 460 is written back as 4.6, one degree further.
    EXPECT_EQ(page->rotation_field.get_int(), 450);
    const double before = angle(e, 0);
    page->rotation_field.set_int(460);
    EXPECT_DOUBLE_EQ(e.rotation, 4.6);
    // The control points are floats, hence the tolerance instead of an exact comparison.
    EXPECT_NEAR(angle(e, 0) - before, 1.0 * degree, 1e-5);
    // Another report with the field unchanged turns nothing further.
    page->grade_field.set_int(11);
    EXPECT_NEAR(angle(e, 0) - before, 1.0 * degree, 1e-5);
}

TEST_F(ElementPage, ARebuiltGridTakesTheRotationAtOnce)
{
    qel_keystone2element& e = add(2, 10, 4.5);
    page->set_elements(all());
    page->pivots_field.set_int(4);
    // Four pivots a side make 4 x 4 = 16 control points. This is an ASSERT because the first of
    // them is read below.
    ASSERT_EQ(e.get_pivots().size(), 16u);
    EXPECT_DOUBLE_EQ(e.rotation, 4.5);
    // The corner at (-0.5, -0.5) turned by 45 degrees lies on the x axis.
    const qel_keystone2pivot& corner = *e.get_pivots()[0];
    // The corner lies sqrt(0.5) = 0.707 from the centre. A new grid that had not taken the
    // rotation would still have it at (-0.5, -0.5).
    EXPECT_NEAR(corner.transX, -std::sqrt(0.5), 1e-5);
    EXPECT_NEAR(corner.transY, 0.0, 1e-5);
}

TEST_F(ElementPage, ShowingASelectionWritesNothing)
{
    // 0.123 shows as 12; written back it would turn the element.
    qel_keystone2element& e = add(2, 10, 0.123, 90);
    const float x = e.get_pivots()[0]->transX;
    page->set_elements(all());
    EXPECT_EQ(page->rotation_field.get_int(), 12);
    EXPECT_DOUBLE_EQ(e.rotation, 0.123);
    EXPECT_FLOAT_EQ(e.get_pivots()[0]->transX, x);

    // With nothing bound the fields write to nobody, not to the last
    // selection.
    page->set_elements({});
    page->grade_field.set_int(50);
    page->rotation_field.set_int(900);
    page->scale_field.set_int(150);
    EXPECT_EQ(e.get_precision(), 10);
    EXPECT_DOUBLE_EQ(e.rotation, 0.123);
    EXPECT_EQ(e.scale_percent, 90);
}

TEST_F(ElementPage, SkinFolderScanOffersPicturesAndTheirFolders)
{
    qel_temp_dir dir;
    // The files hold no image data, so the scan has to go by names. The set covers a name found in
    // two folders, a name with two dots, a nested folder and a file that is no picture.
    for (const char* f : {"calibration/grid.png", "other/grid.png", "other/b.x.png", "deep/er/a.png", "other/notes.txt"}) {
        std::filesystem::create_directories((dir / f).parent_path());
        std::ofstream(dir / f) << "x";
    }
    const auto lists = qel_keystone2elementcontrol::scan_skin_folder(dir.path().string());
    // "grid" is listed once although two folders have it, b.x.png is cut at its first dot, and
    // "Normal" comes before the sorted names.
    EXPECT_EQ(lists.pictures, (std::vector<std::string>{"Normal", "a", "b", "grid"}));
    // A folder is listed by its own name and only if it holds a picture itself: "er" is there, its
    // parent "deep" is not.
    EXPECT_EQ(lists.folders, (std::vector<std::string>{"calibration", "er", "other"}));
    // A folder that does not exist is no failure: the picture list still offers "Normal".
    const auto none = qel_keystone2elementcontrol::scan_skin_folder((dir / "missing").string());
    EXPECT_EQ(none.pictures, (std::vector<std::string>{"Normal"}));
    EXPECT_TRUE(none.folders.empty());

    page->load_skin_lists(dir.path().string());
    qel_keystone2element& a = add(2, 10);
    qel_keystone2element& b = add(2, 10);
    page->set_elements(all());
    page->folder_list.set_selection_by_text("calibration");
    page->picture_list.set_selection_by_text("grid");
    release(qel_keystone2elementcontrol::report_picture);
    for (qel_keystone2element* e : {&a, &b}) {
        EXPECT_EQ(e->source_picture, "grid");
        EXPECT_EQ(e->source_folder, "calibration");
    }
    // "Normal" gives the mixed picture back, whatever the folder shows.
    page->picture_list.set_selection_by_text("Normal");
    release(qel_keystone2elementcontrol::report_picture);
    // "Normal" is stored as an empty name, not as the word.
    EXPECT_EQ(a.source_picture, "");
    EXPECT_EQ(b.source_picture, "");
}

TEST_F(ElementPage, OrderButtonsAndDuplicateAskTheStageOnRelease)
{
    // The host is not handed to the page; while it exists, the page's requests to the stage arrive
    // in it.
    recording_host host;
    add(2, 10);
    page->set_elements(all());
    for (int i = 0; i < 4; ++i) {
        // The four buttons have consecutive report ids, and the offset from the first is the step
        // the stage is asked for. The two calls together must give one step per button, not two.
        page->on_child_changed({static_cast<float>(qel_keystone2elementcontrol::report_order_first + i), 0, 0, 0});
        page->order_buttons[i].set_value(0.0f);  // a release as the button reports it
    }
    EXPECT_EQ(host.order_steps, (std::vector<int>{0, 1, 2, 3}));
    release(qel_keystone2elementcontrol::report_duplicate);
    EXPECT_EQ(host.duplicates, 1);
}

TEST_F(ElementPage, MeshButtonsNeedExactlyOneElement)
{
    int asked = 0;
    // An empty string stands for a cancelled dialog.
    qel_keystone2elementcontrol::ask_mesh_file = [&] {
        ++asked;
        return std::string();
    };
    struct row {
        int count;
        const char* error;
    };
    for (const row& r : {row{0, "Error: Nothing selected"}, row{2, "Error: More than one element selected"}}) {
        SCOPED_TRACE(r.count);
        elements.clear();
        for (int i = 0; i < r.count; ++i)
            add(2, 10);
        page->set_elements(all());
        qel_report_capture log;
        release(qel_keystone2elementcontrol::report_load_mesh);
        release(qel_keystone2elementcontrol::report_viewer_mesh);
        // The selection is checked before the dialog is opened, so neither button may have asked
        // for a file.
        EXPECT_EQ(asked, 0);
        ASSERT_FALSE(log.lines().empty());
        EXPECT_NE(log.lines().front().find(r.error), std::string::npos) << log.lines().front();
    }
    // One element: the dialog is asked; cancelling changes nothing, a file
    // is kept and the missing importer reported.
    elements.clear();
    qel_keystone2element& e = add(2, 10);
    page->set_elements(all());
    release(qel_keystone2elementcontrol::report_load_mesh);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(e.mesh_file, "");
    qel_keystone2elementcontrol::ask_mesh_file = [] { return std::string("/shows/hall.3ds"); };
    qel_report_capture log;
    release(qel_keystone2elementcontrol::report_load_mesh);
    // The path is stored although nothing could be imported from it, which is why mesh_loaded()
    // stays false below.
    EXPECT_EQ(e.mesh_file, "/shows/hall.3ds");
    ASSERT_FALSE(log.lines().empty());
    EXPECT_NE(log.lines().back().find("3DS importer: Error: no 3DS for linux yet"), std::string::npos);
    EXPECT_FALSE(e.mesh_loaded());
}

TEST_F(ElementPage, TheProgramShipsACalibrationGridThePageOffers)
{
    // Unlike the scan test above, this one reads the skin folder that lies beside the program.
    const auto skin = std::filesystem::path(QEL_PROGRAM_PATH).parent_path() / "skin" / "keystone";
    const auto lists = qel_keystone2elementcontrol::scan_skin_folder(skin.string());
    // The lists are compared whole, so a further picture name or folder in the shipped skin fails
    // here until it is added.
    EXPECT_EQ(lists.pictures, (std::vector<std::string>{"Normal", "grid"}));
    EXPECT_EQ(lists.folders, (std::vector<std::string>{"calibration"}));

    // Opaque, and turned the right way: the corner squares tell a mirrored
    // or upside-down projection.
    const std::string file = (skin / "calibration" / "grid.png").string();
    FIBITMAP* bitmap = FreeImage_Load(FIF_PNG, file.c_str(), PNG_DEFAULT);
    ASSERT_NE(bitmap, nullptr);
    const unsigned w = FreeImage_GetWidth(bitmap), h = FreeImage_GetHeight(bitmap);
    EXPECT_EQ(w, 1024u);
    EXPECT_EQ(h, 768u);
    // x, y from the top left; the colour expected there.
    struct probe {
        unsigned x, y;
        RGBQUAD want;
    };
    const probe probes[] = {
        {40, 40, {0, 0, 255, 0}},          // red (FreeImage's order is blue, green, red)
        {w - 40, 40, {0, 255, 0, 0}},      // green
        {40, h - 40, {255, 0, 0, 0}},      // blue
        {w - 40, h - 40, {0, 255, 255, 0}}, // yellow
        {w / 2, h / 2, {255, 255, 255, 0}}, // the centre cross
        {0, 300, {255, 255, 255, 0}},      // the frame on the very edge
        {w / 2 + 20, h / 2 + 20, {0, 0, 0, 0}},
    };
    for (const probe& p : probes) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        RGBQUAD got{};
        // FreeImage counts rows from the bottom and the probes from the top: y = 40 of 768 rows is
        // FreeImage's row 727.
        ASSERT_TRUE(FreeImage_GetPixelColor(bitmap, p.x, h - 1 - p.y, &got));
        EXPECT_EQ(got.rgbRed, p.want.rgbRed);
        EXPECT_EQ(got.rgbGreen, p.want.rgbGreen);
        EXPECT_EQ(got.rgbBlue, p.want.rgbBlue);
    }
    EXPECT_FALSE(FreeImage_IsTransparent(bitmap));
    FreeImage_Unload(bitmap);
}
