#include "mixer/qel_patch.h"
#include "mixer/qel_mixer_text.h"

#include "core/qel_configstore.h"
#include "mixer/qel_track_settings.h"

#include <algorithm>
#include <cstdlib>

qel_patch::qel_patch() : fade_in_time(false)
{
    make_preview_texture();
    fade_in_time.prefix = "FadeIn ";
    fade_in_time.shown_prefix = fade_in_time.prefix;
    fade_in_time.min_value = 0;
    fade_in_time.max_value = 30000;
    fade_in_time.step = 250;
    // The patch's field is too small for its own plus and minus buttons.
    fade_in_time.show_buttons = false;
    {
        qel_configref config;
        fade_in_time.set_int(config->get_int(qel_track_settings::path, qel_track_settings::fade_in_key,
                                             qel_track_settings::fade_in_default));
    }
    keep_running_label.set_text(qel_mixer_translated("Keep running clips"));
    keep_running_label.set_bboxx2(11.0f);
}

void qel_patch::handle_mouse_event(const qel_mouse_event& e)
{
    qel_widget::handle_mouse_event(e);
    if (e.kind == qel_mouse_press)
        dragged_ = false;
    else if (e.kind == qel_mouse_drag)
        dragged_ = true;
    // A patch dragged somewhere is being moved or dropped, not clicked.
    if (e.kind != qel_mouse_release || dragged_ || open_velocity != 0.0f)
        return;
    if (open_position <= 0.0f)
        open_velocity = 1.0f;
    else if (open_position >= 1.0f)
        open_velocity = -1.0f;
}

void qel_patch::step_animation()
{
    const float p = open_position + open_step * open_velocity;
    if (p >= 0.0f && p <= 1.0f) {
        open_position = p;
    } else {
        open_velocity = 0.0f;
        open_position = std::clamp(p, 0.0f, 1.0f);
    }
}
