/*
 * Decides, while a media is being opened, whether its cache needs work and whether the opening may
 * go on. compress_media checks the chunk files first, then settles the quality with the person,
 * and only after the last check stores the settings and hands the missing chunks to the writer. A
 * refusal therefore leaves behind just the complete flag and the deletion of stale chunks.
 */
#include "media/qel_compress_entry.h"

#include "core/qel_configstore.h"
#include "core/qel_helpers.h"
#include "core/qel_main_thread.h"
#include "core/qel_messagebox.h"
#include "media/qel_cache_file.h"
#include "media/qel_cached_media.h"
#include "media/qel_compressthread.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"

#include <sys/stat.h>
#include <vector>
#include <wx/app.h>
#include <wx/intl.h>

namespace {

qel_compress_dialog& installed_dialog()
{
    static qel_compress_dialog dialog;
    return dialog;
}

qel_media_question& installed_question()
{
    static qel_media_question question;
    return question;
}

bool file_exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string file_name(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr int lossless_quality = 3;
constexpr long large_lossless_pixels = 1048576;

}

qel_compress_dialog qel_set_compress_dialog(qel_compress_dialog dialog)
{
    qel_compress_dialog old = std::move(installed_dialog());
    installed_dialog() = std::move(dialog);
    return old;
}

qel_media_question qel_set_media_question(qel_media_question question)
{
    qel_media_question old = std::move(installed_question());
    installed_question() = std::move(question);
    return old;
}

int qel_ask_media_question(const std::string& caption, const std::string& message, long style)
{
    if (installed_question())
        return installed_question()(caption, message, style);
    qel_messagebox box(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxString::FromUTF8(message),
                       wxString::FromUTF8(caption), style);
    return box.ShowModal();
}

bool compress_media(qel_cached_media& media)
{
    const int frames = static_cast<int>(media.frame_count);
    std::vector<int> missing;
    float gauge = 0.0f;
    for (int first = 0; first < frames; first += qel_cache_format::frames_per_chunk) {
        const std::string path = make_cache_chunk_name(media.cache_folder, first);
        if (first % 400 == 0) {
            // The gauge moves ahead of the work: with 1600 frames it shows 0.25 already at frame
            // 0.
            gauge += 400.0f / static_cast<float>(frames);
            qel_progress_set_gauge1(gauge);
            qel_progress_set_text2(wxGetTranslation("Check Cache: ").utf8_string() + file_name(path));
        }
        if (!file_exists(path)) {
            missing.push_back(first);
        } else if (!qel_chunk_is_current(media, path, first)) {
            // Written for pictures that have changed since.
            qel_delete_cache_chunk(path);
            missing.push_back(first);
        }
    }
    // A media of no frames skips the loop, and with it the division by frames, and counts as
    // complete.
    media.setCacheComplete(missing.empty());

    // Missing chunks alone do not stop the opening: on a worker thread, or without a person, the
    // media goes on with an incomplete cache and nothing queued.
    if (missing.empty() || !qel_is_main_thread() || !media.opened_by_person)
        return true;
    qel_compress_request request;
    {
        qel_configref config;
        if (config->get_int("/stability/", "runcount", 0) == 0)
            return true;
        request.quality = config->get_int("/compression/", "quality", 0);
        request.frames_per_second = config->get_int("/compression/", "framespersecond", 0);
    }
    request.media_name = file_name(media.media_file);
    request.width = static_cast<int>(media.width);
    request.height = static_cast<int>(media.height);
    if (installed_dialog() && !installed_dialog()(request))
        return false;

    // A 1024 x 1024 picture is exactly at the limit and raises no question; 1920 x 1080, with
    // 2073600 pixels, does. Cancel stops the import, and any other answer but Yes falls back to
    // quality 0.
    if (request.quality == lossless_quality &&
        static_cast<long>(media.width) * static_cast<long>(media.height) > large_lossless_pixels) {
        const int answer = qel_ask_media_question("Lossless?",
                                                  "Large media but 'lossless' chosen - \nyou may experience "
                                                  "performance problems\nStill want to use lossless?",
                                                  wxYES_NO);
        if (answer == wxID_CANCEL)
            return false;
        if (answer != wxID_YES)
            request.quality = 0;
    }
    // DXT codes blocks of 4 x 4 pixels. This check follows the lossless question because the
    // answer can change the quality: 1366 x 768 passes as lossless, but answering No makes it fail
    // here, since 1366 % 4 is 2.
    if (request.quality != lossless_quality && (media.width % 4 != 0 || media.height % 4 != 0)) {
        qel_ask_media_question("Wrong media size",
                               "Compressed media must be multiple of four in width and height.\n"
                               "Use 'Lossless' or rescale media.",
                               wxOK);
        return false;
    }

    {
        // Stored before the jobs are queued, because the writer reads the quality setting itself
        // when it compresses a frame.
        qel_configref config;
        config->set_int("/compression/", "quality", request.quality);
        config->set_int("/compression/", "framespersecond", request.frames_per_second);
    }
    // The writer looks at this flag to choose raw or DXT records, so it has to be set before the
    // first add_job.
    media.setLossless(request.quality == lossless_quality);
    qel_compressthread* writer = g_mediamanager ? g_mediamanager->compress_thread() : nullptr;
    if (writer)
        for (int first : missing)
            writer->add_job(&media, first);
    return true;
}
