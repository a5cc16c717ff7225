// The GL side of the render output's memory: the copy into the history, the
// average colour for the luminance and the screenshot file. Main thread, GL
// current, inside the render output's frame pass.
#include "mixer/qel_render.h"

#include "core/qel_error.h"
#include "core/qel_helpers.h"
#include "core/qel_xml.h"
#include "media/qel_picture.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "platform/qel_framebuffer.h"

#include <FreeImage.h>
#include <array>
#include <cstdio>
#include <GL/glew.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {
// The average colour is measured from a copy this many pixels square.
constexpr int reduced_side = 16;

float used_part(int size)
{
    return static_cast<float>(size) / qel_next_power_of_two_float(static_cast<unsigned>(size));
}

// "qelvaroth_YYYYMMDD_HHMMSS_mmm.png" of the wall clock now.
std::string screenshot_file_name()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    const size_t n = std::strftime(text, sizeof text, "qelvaroth_%Y%m%d_%H%M%S", &local);
    std::snprintf(text + n, sizeof text - n, "_%03ld.png", ms);
    return text;
}

}

void qel_render::store_history_frame(int w, int h)
{
    const unsigned newest = history_.newest();
    // Without a final effect the output was drawn into the entry itself.
    if (!newest || newest == output_texture_)
        return;
    framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0, output_texture_);
    framebuffer_->bind();
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindTexture(GL_TEXTURE_2D, newest);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void qel_render::serve_frame_requests(int w, int h)
{
    if (colour_wanted_ || screenshot_requested_)
        passes_done_.wait();
    if (colour_wanted_)
        measure_average_colour(w, h);
    if (screenshot_requested_)
        write_screenshot(w, h);
}

void qel_render::measure_average_colour(int w, int h)
{
    colour_wanted_ = false;
    const unsigned reduced =
        g_mediamanager->get_texture(reduced_side, reduced_side, qel_usage::per_frame, qel_texture_type::raw, GL_RGBA);
    if (!reduced || reduced == g_mediamanager->null_texture())
        return;
    framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0, reduced);
    framebuffer_->bind();
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glViewport(0, 0, reduced_side, reduced_side);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, output_texture_);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    qel_draw_output_unwarped(used_part(w), used_part(h));
    glDisable(GL_TEXTURE_2D);

    std::vector<float> pixels(static_cast<size_t>(reduced_side) * reduced_side * 4);
    glReadPixels(0, 0, reduced_side, reduced_side, GL_RGBA, GL_FLOAT, pixels.data());
    std::array<double, 4> sum{};
    for (size_t i = 0; i < pixels.size(); ++i)
        sum[i % 4] += pixels[i];
    const double count = static_cast<double>(reduced_side) * reduced_side;
    for (size_t c = 0; c < 4; ++c)
        average_colour_[c] = static_cast<float>(sum[c] / count);
}

void qel_render::write_screenshot(int w, int h)
{
    screenshot_requested_ = false;  // one try per request, whatever happens
    const std::string name = screenshot_name_.empty() ? screenshot_file_name() : screenshot_name_;
    const std::string path = screenshot_folder_ + name;

    // What the output window shows: the keystone output, rows bottom first
    // as FreeImage keeps them.
    FIBITMAP* picture = FreeImage_Allocate(w, h, 24);
    if (!picture) {
        qel_report_error("screenshot: no memory for a " + std::to_string(w) + " x " + std::to_string(h) + " picture");
        return;
    }
    framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0, keystone_texture_);
    framebuffer_->bind();
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<BYTE> row(static_cast<size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        glReadPixels(0, y, w, 1, GL_BGR, GL_UNSIGNED_BYTE, row.data());
        std::memcpy(FreeImage_GetScanLine(picture, y), row.data(), row.size());
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);

    // Put in place whole, under a name nothing has yet: a taken name or a
    // link there is never written through.
    const std::string png = qel_encode_picture(picture, FIF_PNG, PNG_DEFAULT);
    FreeImage_Unload(picture);
    std::string problem = "cannot write " + path + " (the PNG could not be made)";
    if (!png.empty() && qel_save_new_file(path, png.data(), png.size(), &problem))
        last_screenshot_ = path;
    else
        qel_report_error("screenshot: " + problem);
}
