/*
 * Keeps one pending slot: set_value and the OSC handler overwrite it and restart the wait, and
 * update() empties it once the clock has passed the delay.
 */
#include "widgets/qel_commandreceiver_delayed.h"

#include "core/qel_globals.h"
#include "widgets/qel_widgetreg.h"
#include "widgets/qel_widget_globals.h"

qel_commandreceiver_delayed::qel_commandreceiver_delayed(int delay_ms) : delay(delay_ms)
{
    if (g_widgetreg)
        g_widgetreg->add_to_update_set(qel_ptr<qel_widget>(this));
}

void qel_commandreceiver_delayed::set_value(float v)
{
    stamp = qel_clock_ms;
    pending = v;
    armed = true;
}

bool qel_commandreceiver_delayed::handle_osc_message(const std::vector<qel_osc_argument>& args,
                                                     const std::string& text)
{
    if (args.empty()) {
        set_value(1.0f);
        return true;
    }
    // Refused like the base does, so a NaN from the network never reaches
    // the receiver; a value already waiting stays armed.
    float v = 0.0f;
    if (!qel_osc_value_argument(args, text, v))
        return false;
    set_value(v);
    return true;
}

void qel_commandreceiver_delayed::update()
{
    // Strictly more than the delay: stamped at 1000 with a delay of 100, the value still waits at
    // 1100 and goes at 1101.
    if (armed && qel_clock_ms - stamp > delay) {
        armed = false;
        // The qualified call skips the override above, which would arm the widget again instead of
        // applying the value.
        qel_widget::set_value(pending);
        if (receiver)
            receiver->on_child_changed({static_cast<float>(report_id), pending, 0.0f, 4.0f});
    }
    qel_widget::update();
}
