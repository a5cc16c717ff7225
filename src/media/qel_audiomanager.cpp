#include "media/qel_audiomanager.h"

qel_audiomanager::qel_audiomanager()
    : start_(std::chrono::steady_clock::now())
{
}

double qel_audiomanager::get_time_ms() const
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
}
