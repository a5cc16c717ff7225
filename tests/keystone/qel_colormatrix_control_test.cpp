// The colour matrix on a program clock the test sets: bytes settle through
// the curves, rise and fall at the damping rates frame by frame, a curve
// edit takes effect once it ends, alpha is never curved, and the saved form
// reads back as it was (registry ids aside).
#include "keystone/qel_colormatrix_control.h"

#include "core/qel_globals.h"
#include "keystone/qel_keystone_fixture.h"
#include "widgets/qel_widget_fixture.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <array>
#include <string>
#include <vector>

namespace {
class ColorMatrix : public ::testing::Test {
protected:
    ColorMatrix() : saved_clock_(qel_clock_ms.load()) { qel_clock_ms = 1000; }
    ~ColorMatrix() override { qel_clock_ms = saved_clock_; }

    // One frame of the grabber: the clock moves, the pixels go through.
    std::vector<unsigned char> frame(qel_colormatrix_control& m, const std::vector<unsigned char>& in, int ms = 40)
    {
        qel_clock_ms += ms;
        m.apply(in.data());
        std::vector<unsigned char> out(in.size());
        m.write_output(out.data(), out.size());
        return out;
    }

    static std::string saved(qel_colormatrix_control& m)
    {
        TiXmlElement holder("holder");
        m.save_xml(&holder);
        TiXmlPrinter printer;
        printer.SetStreamPrinting();
        holder.FirstChildElement()->Accept(&printer);
        return without_ids(printer.CStr());
    }

    registry_fixture registry;

private:
    int saved_clock_;
};

void flat(qel_splinecontrol& c, double y)
{
    c.set_points({{0.0, y}, {0.5, y}, {0.95, y}}, qel_splinecontrol::clamp);
}
}

TEST_F(ColorMatrix, DefaultCurvesSettleOnTheInputBytes)
{
    qel_colormatrix_control m;
    m.set_size(2, 1);
    const std::vector<unsigned char> in{0, 1, 100, 200, 255, 128, 7, 254};
    std::vector<unsigned char> out;
    for (int i = 0; i < 30; ++i)
        out = frame(m, in);
    EXPECT_EQ(out, in);
}

TEST_F(ColorMatrix, BrightnessRaisedEverywhereSaturatesTheColoursButNotAlpha)
{
    qel_colormatrix_control m;
    m.set_size(1, 1);
    flat(m.curve(qel_colormatrix_control::curve_brightness), 1.0);
    m.damp_up_field().set_int(10);
    const std::vector<unsigned char> in{200, 100, 50, 200};
    const std::vector<unsigned char> out = frame(m, in);
    // Gain 2 on the colours (200 and 100 clamp at full); alpha as it came.
    EXPECT_EQ(out, (std::vector<unsigned char>{255, 200, 100, 200}));

    qel_colormatrix_control red_off;
    red_off.set_size(1, 1);
    flat(red_off.curve(qel_colormatrix_control::curve_red), 0.25);
    red_off.damp_up_field().set_int(10);
    EXPECT_EQ(frame(red_off, in), (std::vector<unsigned char>{100, 100, 50, 200}));
}

TEST_F(ColorMatrix, DampingRisesAndFallsAtItsRatesPerFrame)
{
    qel_colormatrix_control m;
    m.set_size(1, 1);
    ASSERT_EQ(m.damp_up_field().get_int(), 1000);
    m.damp_down_field().set_int(10);
    const std::vector<unsigned char> full{255, 255, 255, 255};
    for (int k = 1; k <= 24; ++k) {
        frame(m, full);
        for (size_t i = 0; i < 4; ++i)
            ASSERT_NEAR(m.damped(i), 0.04 * k, 1e-9) << "frame " << k << " byte " << i;
    }
    EXPECT_EQ(frame(m, full), full);
    EXPECT_DOUBLE_EQ(m.damped(3), 255 / 256.0);
    // A fall of 10 ms takes less than one frame.
    EXPECT_EQ(frame(m, {0, 0, 0, 0}), (std::vector<unsigned char>{0, 0, 0, 0}));

    // A new size starts again from dark, and counts time from then.
    frame(m, full);
    m.set_size(1, 1);
    EXPECT_EQ(m.damped(0), 0.0);
    m.apply(full.data());
    EXPECT_EQ(m.damped(0), 0.0);
}

TEST_F(ColorMatrix, ACurveEditTakesEffectWhenItEnds)
{
    qel_colormatrix_control m;
    m.set_size(1, 1);
    m.damp_up_field().set_int(10);
    m.damp_down_field().set_int(10);
    const std::vector<unsigned char> in{200, 200, 200, 255};
    EXPECT_EQ(frame(m, in), in);
    EXPECT_TRUE(m.cache_filled(200));

    // While the point is still being dragged, the frames keep the old gains.
    flat(m.curve(qel_colormatrix_control::curve_green), 0.25);
    EXPECT_EQ(frame(m, in), in);
    // The release, as the curve reports it to its owner.
    m.curve(qel_colormatrix_control::curve_green).on_child_changed(qel_value_event{0, 0, 0, qel_mouse_release});
    EXPECT_FALSE(m.cache_filled(200));
    EXPECT_EQ(frame(m, in), (std::vector<unsigned char>{200, 100, 200, 255}));
    // Other reports leave the caches.
    m.on_child_changed(qel_value_event{2, 0, 0, qel_mouse_release});
    m.on_child_changed(qel_value_event{0, 0, 0, 2});
    EXPECT_TRUE(m.cache_filled(200));
}

TEST_F(ColorMatrix, TheSavedFormReadsBackAsItWas)
{
    qel_colormatrix_control m;
    m.damp_up_field().set_int(2500);
    m.damp_down_field().set_int(30);
    m.curve(qel_colormatrix_control::curve_blue).set_points({{0.0, 0.1}, {0.5, 0.7}, {1.0, 0.2}}, 0);
    const std::string text = saved(m);
    EXPECT_EQ(text.rfind("<ColorMatrixControl damp_up=\"2500\" damp_down=\"30\"><rgb_spline><SplineCurve", 0), 0u) << text;
    const size_t r = text.find("<r_spline>"), g = text.find("<g_spline>"), b = text.find("<b_spline>");
    EXPECT_TRUE(r != std::string::npos && r < g && g < b) << text;

    TiXmlDocument doc;
    doc.Parse(text.c_str());
    qel_colormatrix_control back;
    back.load_xml(doc.FirstChildElement(), 1);
    EXPECT_EQ(saved(back), text);
    EXPECT_NEAR(back.curve(qel_colormatrix_control::curve_blue).evaluate(0.5), 0.7, 1e-6);

    // Damping fields keep their range whatever a file says.
    const struct {
        const char* attributes;
        int up, down;
    } cases[] = {{"", 10, 10}, {"damp_up=\"999999\" damp_down=\"-5\"", 50000, 10}, {"damp_up=\"120ms\" damp_down=\"x\"", 120, 10}};
    for (const auto& c : cases) {
        TiXmlDocument d;
        d.Parse((std::string("<p><ColorMatrixControl ") + c.attributes + "/></p>").c_str());
        qel_colormatrix_control loaded;
        // Given the grabber's element, it finds its own child.
        loaded.load_xml(d.FirstChildElement(), 1);
        EXPECT_EQ(loaded.damp_up_field().get_int(), c.up) << c.attributes;
        EXPECT_EQ(loaded.damp_down_field().get_int(), c.down) << c.attributes;
    }
}
