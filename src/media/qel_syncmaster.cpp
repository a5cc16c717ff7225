#include "media/qel_syncmaster.h"

#include "core/qel_configstore.h"

double qel_syncmaster::get_audio_skew()
{
    // Any thread: the store takes its own lock.
    qel_configref config;
    return config->get_double("/audiomanager/syncmaster/", "audio_skew_default_in_seconds", 0.0);
}
