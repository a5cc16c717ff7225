/*
 * Opens an SWF movie, decides when it is rendered and passes the mouse on to it. open first fills
 * the media's size, frame count and frame period from get_movie_info, then parses the movie and
 * makes one instance; loaded_ turns true only after all of that has succeeded. Until then
 * getTexture hands out the null texture and mouseInput does nothing, so neither touches a null
 * movie_. The drawing is done by loadFrame, which getTexture calls when qel_frame_count has
 * changed.
 */
#include "media/qel_cached_swf.h"

#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_globals.h"
#include "media/qel_mediamanager.h"
#include "media/qel_media_globals.h"
#include "platform/qel_framebuffer.h"
#include "platform/qel_swf_kit.h"
#include "platform/qel_swf_movie.h"
#include "platform/qel_swf_movie_definition.h"
#include "media/qel_media_settings.h"

#include <wx/log.h>

namespace media_settings = qel_media_settings;

namespace {
const char* const swf_settings = media_settings::swf_path;
// The widget toolkit's mouse kinds as the clip passes them on.
constexpr int mouse_press = 0;
constexpr int mouse_leave = 3;
}

qel_cached_swf::qel_cached_swf() : framebuffer_(std::make_unique<qel_framebuffer>())
{
    kind = qel_media_kind::flash;
}

qel_cached_swf::~qel_cached_swf()
{
    movie_.reset();
    movie_definition_.reset();
    framebuffer_.reset();
}

int qel_cached_swf::getKind()
{
    return kind;
}

bool qel_cached_swf::open(const std::string& path)
{
    qel_configref config;
    if (!config->get_bool(swf_settings, media_settings::open_key, media_settings::open_default))
        return false;
    set_media_file(path);
    const qel_swf_movie_info info = qel_swf::get_movie_info(media_file);
    if (info.version == 0) {
        qel_report_error("flash error: can't get info");
        error = info.problem;
        return false;
    }
    // A rate of 0 would give an endless frame period and a movie that
    // never moves.
    if (!(info.frames_per_second > 0.0f)) {
        error = "flash error: the movie's frame rate is 0";
        return false;
    }
    // The period is in milliseconds: 25 frames a second give 1000 / 25 = 40.
    if (!setDimensions(static_cast<unsigned>(info.width), static_cast<unsigned>(info.height),
                       static_cast<unsigned>(info.frame_count), 1000.0f / info.frames_per_second, false, false))
        return false;
    if (config->get_int(swf_settings, media_settings::swf_handler_key, media_settings::swf_handler_default) != 1)
        return false;

    // Switched off again before the result is tested, so a failed parse does not leave it on.
    qel_swf::set_verbose_parse(true);
    movie_definition_ = qel_swf::create_movie(media_file);
    qel_swf::set_verbose_parse(false);
    if (!movie_definition_)
        return false;
    movie_ = movie_definition_->create_instance();
    if (!movie_)
        return false;
    loaded_ = true;
    const std::string left_out = undrawn();
    wxLogMessage("%s", wxString::FromUTF8(
                           "Flash: " + media_file + " shows only its background colour" +
                           (left_out.empty() ? std::string() : "; not drawn: " + left_out)));
    return true;
}

std::string qel_cached_swf::undrawn() const
{
    return movie_definition_ ? movie_definition_->undrawn().describe() : std::string();
}

void qel_cached_swf::getTexture(int& frame, qel_media_client*, int)
{
    if (!loaded_) {
        frame = static_cast<int>(qel_null_texture());
        return;
    }
    // rendered_ covers the very first request, when the counter may still equal the initial 0.
    // Both marks are set before the render, so one that gives no texture is not repeated until the
    // counter changes.
    if (!rendered_ || rendered_frame_count_ != qel_frame_count) {
        rendered_ = true;
        rendered_frame_count_ = qel_frame_count;
        loadFrame(frame);
    }
    frame = static_cast<int>(texture_ ? texture_ : qel_null_texture());
}

void qel_cached_swf::mouseInput(float x, float y, int kind_of_event)
{
    if (!loaded_ || kind_of_event == mouse_leave)
        return;
    // y is flipped because the movie counts rows from the top: at 640 x 480, x 0.5 and y 0.25
    // become 320 and 360.
    const int px = static_cast<int>(static_cast<float>(x * static_cast<float>(width)));
    const int py = static_cast<int>(static_cast<float>((1.0f - y) * static_cast<float>(height)));
    movie_->notify_mouse_state(px, py, kind_of_event == mouse_press ? 1 : 0);
}
