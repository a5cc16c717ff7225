/*
 * Turns the program clock into a position that loops over 16 beats, and the same time steps into
 * columns of a scrolling level scope. advance measures the time since its previous call, scales it
 * by the pitch fader and leaves the result in scaled_delta_; draw_in_view reads that step,
 * converts it to texture columns and writes them at cursor_. The BPM fader sets the loop length,
 * and with it both where position_ wraps and how many columns a step is worth. Events from the
 * scope and the break button return through on_child_changed, told apart by the ids 0 and 1 given
 * in the constructor.
 */
#include "show/qel_timelinesection.h"

#include "control/qel_control_globals.h"
#include "control/qel_linksunten.h"
#include "core/qel_configstore.h"
#include "core/qel_gl.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "widgets/qel_slider.h"

#include <GL/glew.h>
#include <cmath>
#include <wx/intl.h>

// While a hook is empty, draw_in_view asks g_linksunten; without that either, the levels are zero
// and the tempo is 0.
std::function<std::vector<float>()> qel_timelinesection::analyser_levels;
std::function<float()> qel_timelinesection::detector_bpm;

namespace {

std::string translated(const char* text)
{
    return wxGetTranslation(text).utf8_string();
}

// value is in the units of lo and hi, so the range is set before it.
void setup_fader(qel_slider_ext& fader, const char* name, double lo, double hi, double value)
{
    fader.set_horizontal(true);
    fader.set_label(translated(name));
    fader.set_title(translated(name));
    fader.set_range(lo, hi);
    fader.set_value_in_range(value);
    fader.set_bboxx2(12.0f);
}

// The list is empty while g_linksunten is null, which band_levels turns into three zero levels.
std::vector<float> linksunten_levels()
{
    std::vector<float> values;
    if (!g_linksunten)
        return values;
    for (size_t i = 0; i < g_linksunten->analyser_slider_count(); ++i)
        values.push_back(g_linksunten->analyser_slider(i)->get_value());
    return values;
}

}  // namespace

qel_timelinesection::qel_timelinesection()
{
    scope.set_bbox(0.0f, 0.0f, 32.0f, 2.0f);
    scope.set_receiver(qel_ptr<qel_widget>(this), 0);
    break_button.set_label(translated("Break"));
    break_button.set_text(translated("Break"));
    // This 8 and the 12 that setup_fader gives each of the two faders add up to the scope's 32.
    break_button.set_bboxx2(8.0f);
    break_button.set_receiver(qel_ptr<qel_widget>(this), 1);
    setup_fader(bpm_fader, "BPM", 30.0, 240.0, 120.0);
    setup_fader(pitch_fader, "Pitch", -2.0, 2.0, 1.0);
}

qel_timelinesection::~qel_timelinesection()
{
    if (texture_ && g_mediamanager)
        g_mediamanager->release_texture(texture_);
}

void qel_timelinesection::on_child_changed(const qel_value_event& e)
{
    const int id = static_cast<int>(e.sender_id);
    const int kind = static_cast<int>(e.kind);
    if (id == 1 && kind == qel_mouse_press) {
        // At pitch 0 advance adds nothing to position_ while elapsed_ keeps counting, so on
        // release the clock goes on from where it stood instead of jumping over the pause.
        pitch_fader.set_value_in_range(0.0);
    } else if (id == 1 && kind == qel_mouse_release) {
        pitch_fader.set_value_in_range(1.0);
    } else if (id == 0 && kind == qel_mouse_release) {
        // A quarter of the loop and a quarter of the 512 columns are set together, so that the
        // scope agrees with the clock: at 120 BPM, 2000 ms and column 128.
        position_ = get_length() / 4.0;
        cursor_ = 128;
    }
}

double qel_timelinesection::get_length()
{
    // A beat lasts 60000 / BPM ms, so 120 BPM gives 8000 ms. The fader's range of 30 to 240 keeps
    // the divisor above zero and the length between 32000 and 4000 ms.
    return 16000.0 / (bpm_fader.get_value_in_range() / 60.0);
}

void qel_timelinesection::advance(double clock_ms)
{
    if (first_advance_) {
        start_clock_ = clock_ms;
        first_advance_ = false;
    }
    // elapsed_ is the unscaled sum of the earlier deltas: with a start of 1000 and 16 ms elapsed,
    // a clock of 1036 gives a delta of 20.
    const double delta = (clock_ms - start_clock_) - elapsed_;
    last_delta_ = delta;
    elapsed_ += delta;
    scaled_delta_ = pitch_fader.get_value_in_range() * delta;
    position_ += scaled_delta_;
    // fmod keeps the sign, so a negative pitch runs position_ from 0 down towards minus the
    // length. A faster BPM shortens the loop at once: 6000 ms becomes 2000 when the length drops
    // to 4000.
    if (repeat_)
        position_ = std::fmod(position_, get_length());
}

void qel_timelinesection::reset()
{
    repeat_ = true;
    first_advance_ = true;
    // elapsed_ has to be cleared along with the start clock; otherwise the first delta after a
    // reset would be minus the old elapsed time.
    start_clock_ = elapsed_ = last_delta_ = position_ = scaled_delta_ = 0.0;
}

void qel_timelinesection::set_position(double ms)
{
    position_ = ms;
    // 2000 ms of 8000 gives 512 / 4 = column 128. For 0 ms the inner division yields infinity and
    // the outer one column 0.
    cursor_ = static_cast<int>(scope_width_px / (get_length() / ms));
}

float qel_timelinesection::panel_height()
{
    return bpm_fader.get_height() + scope.get_height();
}

float qel_timelinesection::scope_width(double view_width)
{
    return static_cast<float>(scope.get_width() / view_width);
}

void qel_timelinesection::band_levels(const std::vector<float>& channels, double& low, double& mid, double& high)
{
    // Each band is the peak of its channels, and n / 3 counts channel 0 although the loop skips
    // it. Nine channels give low 1-2, middle 3-5 and high 6-8; a remainder goes to high. Fewer
    // than two channels leave all bands at zero.
    low = mid = high = 0.0;
    const size_t n = channels.size();
    if (n > 1) {
        const size_t third = n / 3;
        for (size_t i = 1; i < n; ++i) {
            double& band = i < third ? low : i < 2 * third ? mid : high;
            band = std::max(band, static_cast<double>(channels[i]));
        }
    }
    low *= 128.0;
    mid *= 128.0;
    high *= 128.0;
}

std::array<uint8_t, 3> qel_timelinesection::level_colour(int row, double low, double mid, double high)
{
    // The low level is a thin red line, not a filled area: a level of 64 colours rows 61 to 67. It
    // is tested first, so it stays visible over the other two bands.
    const double offset = std::trunc(low - row);
    if (offset >= -3.0 && offset <= 3.0)
        return {255, 0, 0};
    if (row <= mid)
        return {105, 105, 140};
    if (row <= high)
        return {165, 165, 200};
    return {51, 51, 51};
}

void qel_timelinesection::ensure_texture()
{
    if (texture_ || !g_mediamanager)
        return;
    const unsigned name = g_mediamanager->get_texture(scope_width_px, scope_height_px, qel_usage::held,
                                                      qel_texture_type::raw, GL_RGBA);
    // With the null texture texture_ stays 0, so the next draw asks again.
    if (name != g_mediamanager->null_texture())
        texture_ = name;
}

void qel_timelinesection::write_columns(int count, int direction, double low, double mid, double high)
{
    std::array<uint8_t, scope_height_px * 3> column{};
    auto fill = [&column](uint8_t v) { column.fill(v); };
    auto upload = [&column](int x) {
        if (x >= 0 && x < scope_width_px)
            glTexSubImage2D(GL_TEXTURE_2D, 0, x, 0, 1, scope_height_px, GL_RGB, GL_UNSIGNED_BYTE, column.data());
    };
    for (int n = 0; n < count; ++n) {
        // The second modulo brings a backward step into range: from column 0, -1 becomes 511.
        cursor_ = ((cursor_ + direction) % scope_width_px + scope_width_px) % scope_width_px;
        for (int r = scope_height_px - 1; r >= 0; --r) {
            std::array<uint8_t, 3> c;
            // 512 columns hold 16 beats, so a beat is 32 columns and a bar of four is 128. Bars
            // are tested first because multiples of 128 are multiples of 32 too.
            if (cursor_ % 128 == 0)
                c = {255, 255, 255};
            else if (cursor_ % 32 == 0)
                c = {0, 0, 0};
            else
                c = level_colour(r, low, mid, high);
            std::copy(c.begin(), c.end(), column.begin() + r * 3);
        }
        upload(cursor_);
        // A striped marker just ahead of the write position.
        if (cursor_ < 508) {
            for (int m = 1; m <= 4; ++m) {
                fill(m % 2 ? 0 : 255);
                upload(cursor_ + m * direction);
            }
        }
    }
}

void qel_timelinesection::draw_in_view(double, double view_width)
{
    qel_set_color({0.6f, 0.6f, 0.6f, 1.0f});
    double low = 0.0, mid = 0.0, high = 0.0;
    band_levels(analyser_levels ? analyser_levels() : linksunten_levels(), low, mid, high);

    // At 120 BPM a 10 ms step is 512 / 8000 * 10 = 0.64 columns: none is written and 0.64 is
    // carried, then the next step reaches 1.28, writes one and carries 0.28. Without the carry,
    // short steps would never move the scope. fmod drops whole turns, which would just overwrite
    // the same columns.
    const double u = std::fmod(scope_width_px / get_length() * scaled_delta_, double(scope_width_px)) + carry_;
    const int k = static_cast<int>(std::fabs(std::trunc(u)));
    carry_ = static_cast<float>(u - std::trunc(u));

    ensure_texture();
    if (texture_) {
        glBindTexture(GL_TEXTURE_2D, texture_);
        GLint alignment = 4;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        // A row of the one-column upload is 3 bytes. With an alignment of 4, GL would step 4 bytes
        // per row and read past the 384-byte buffer.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        write_columns(k, scaled_delta_ > 0.0 ? 1 : -1, low, mid, high);
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    }

    glTranslatef(0.0f, 0.0f, 0.01f);
    glPushMatrix();
    {
        qel_configref config;
        if (config->get_bool(qel_timeline_settings::generators_path, qel_timeline_settings::follow_detector_key,
                             qel_timeline_settings::follow_detector_default)) {
            const float bpm = detector_bpm ? detector_bpm() : g_linksunten ? g_linksunten->get_bpm() : 0.0f;
            // A tempo outside 60 to 180, including the 0 used when there is no detector, leaves
            // the fader as it is.
            if (bpm >= 60.0f && bpm <= 180.0f)
                bpm_fader.set_value_in_range(bpm);
        }
        glPushMatrix();
        bpm_fader.draw();
        bpm_fader.translate_x(1.0f, 0.0f);
        pitch_fader.draw();
        pitch_fader.translate_x(1.0f, 0.0f);
        qel_set_color({0.2f, 0.2f, 0.2f, 1.0f});
        break_button.draw_with_outline();
        glPopMatrix();
    }
    glTranslatef(0.0f, 0.0f, 0.01f);
    glTranslatef(0.0f, -scope.get_height(), 0.0f);
    qel_set_color({0.2f, 0.2f, 0.2f, 1.0f});
    // The same 1 / view_width factor as in scope_width: showing half of the timeline doubles the
    // scope's width.
    glScalef(static_cast<float>(1.0 / view_width), 1.0f, 1.0f);
    if (texture_)
        glBindTexture(GL_TEXTURE_2D, texture_);
    scope.draw_textured(1.0, 1.0);
    scope.draw_outline();
    glPopMatrix();
    glTranslatef(0.0f, 0.0f, -0.02f);
}
