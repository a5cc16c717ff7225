/*
 * Keeps a table of rows that can be found by media pointer or by report id. sync_rows builds the
 * table, update_rows then looks a row up by media to write its counts, and a press on a status
 * button comes back by id through on_child_changed, which passes the media on to toggle_suspended.
 * The row lock is held only for the table work, not for that callback.
 */
#include "widgets/qel_compressionprogress.h"

#include "core/qel_main_thread.h"
#include "media/qel_cached_media.h"

#include <algorithm>
#include <cstdio>
#include <wx/intl.h>

namespace {

std::string progress_text(int done, int total)
{
    char text[64];
    std::snprintf(text, sizeof text, " %ld/%ld", static_cast<long>(done), static_cast<long>(total));
    return text;
}

}

qel_compressionprogress::qel_compressionprogress()
{
    scrollbar_.set_bbox(0.0f, 0.0f, 1.0f, 20.0f);
    // Position 1 is the top of the list: list_shift() gives 0 there.
    scrollbar_.set_value(1.0f);
}

qel_compressionprogress::~qel_compressionprogress()
{
    clear_rows();
}

void qel_compressionprogress::clear_rows()
{
    std::lock_guard<std::mutex> lock(row_mutex_);
    by_id_.clear();
    by_media_.clear();
    rows_.clear();
}

void qel_compressionprogress::sync_rows(const qel_compressjob_map& jobs)
{
    if (!qel_is_main_thread())
        return;
    jobs_ = jobs;
    // clear_rows() takes row_mutex_ itself, so it must run before the loop locks it. With one lock
    // per row, an update_rows call arriving between two rows finds either a finished row or none,
    // and in the second case does nothing.
    clear_rows();
    for (const auto& [media, job] : jobs_) {
        std::lock_guard<std::mutex> lock(row_mutex_);
        auto r = std::make_unique<row>();
        r->media = media;
        r->suspended = job.suspended;
        r->status = std::make_unique<qel_textbutton>();
        r->path = std::make_unique<qel_textbutton>();
        r->progress = std::make_unique<qel_textbutton>();
        r->status->set_bbox(0.0f, 0.0f, 4.0f, 1.0f);
        r->path->set_bbox(0.0f, 0.0f, 12.0f, 1.0f);
        r->progress->set_bbox(0.0f, 0.0f, 6.0f, 1.0f);
        r->path->set_text(media ? media->media_file : std::string());
        r->status->set_text(job.suspended ? "(Suspended)" : wxGetTranslation("Suspend").utf8_string());
        // Ids follow the order of the job map and are dealt out anew by each sync: the first row
        // gets 100, the third 102.
        const int id = first_report_id + static_cast<int>(by_id_.size());
        r->status->set_receiver(qel_ptr<qel_widget>(this), id);
        // The raw pointers stay valid while rows_ grows, because the vector moves the unique_ptr
        // and not the row. They must be taken before the move below empties r.
        by_id_[id] = r.get();
        by_media_[media] = r.get();
        rows_.push_back(std::move(r));
    }
}

void qel_compressionprogress::update_rows(qel_cached_media* media, int total, int done)
{
    std::lock_guard<std::mutex> lock(row_mutex_);
    auto it = by_media_.find(media);
    if (it == by_media_.end())
        return;
    row& r = *it->second;
    r.total_frames = total;
    r.done_frames = done;
    r.progress->set_text(progress_text(done, total));
    if (done == total)
        r.status->set_text("Done");
}

void qel_compressionprogress::on_child_changed(const qel_value_event& e)
{
    if (static_cast<int>(e.kind) != 1)
        return;
    qel_cached_media* media = nullptr;
    {
        std::lock_guard<std::mutex> lock(row_mutex_);
        auto it = by_id_.find(static_cast<int>(e.sender_id));
        if (it == by_id_.end())
            return;
        row& r = *it->second;
        r.suspended = !r.suspended;
        r.status->set_text(r.suspended ? "(Suspended)" : "Running");
        media = r.media;
    }
    // Called after the lock is released: row_mutex_ is not recursive, so a callback that leads
    // back into sync_rows or update_rows on this thread would otherwise lock it twice.
    if (toggle_suspended)
        toggle_suspended(media);
}

float qel_compressionprogress::list_shift()
{
    std::lock_guard<std::mutex> lock(row_mutex_);
    const float n = static_cast<float>(rows_.size());
    const float p = scrollbar_.get_value();
    // Only rows beyond the visible height count. With 30 rows and the scrollbar at 0 the shift is
    // about 6.67 * 1.2 = 8 units; with 10 rows it is 0 at every position.
    return (1.0f - p) * std::max(0.0f, n - visible_rows) * row_pitch;
}

std::vector<std::string> qel_compressionprogress::row_texts(int report_id)
{
    std::lock_guard<std::mutex> lock(row_mutex_);
    auto it = by_id_.find(report_id);
    if (it == by_id_.end())
        return {};
    return {it->second->status->get_text(), it->second->progress->get_text()};
}

size_t qel_compressionprogress::row_count()
{
    std::lock_guard<std::mutex> lock(row_mutex_);
    return rows_.size();
}
