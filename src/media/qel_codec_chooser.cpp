#include "media/qel_codec_chooser.h"

#include "core/qel_main_thread.h"

#include <utility>

namespace {
// Installed once at start-up on the main thread and read there only.
qel_codec_chooser& installed()
{
    static qel_codec_chooser chooser;
    return chooser;
}
}

qel_codec_chooser qel_set_codec_chooser(qel_codec_chooser chooser)
{
    return std::exchange(installed(), std::move(chooser));
}

qel_codec_choice qel_choose_codec(const std::string& path, bool opened_by_person)
{
    if (!opened_by_person || !qel_is_main_thread() || !installed())
        return qel_codec_choice{};
    return installed()(path);
}
