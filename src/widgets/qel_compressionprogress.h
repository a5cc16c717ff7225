// The list of compression jobs in the editor panel: one row per media the
// cache writer has work for, with a button that suspends and resumes the job,
// the media's path and its done/total frame count.
//
// Owned by the editor (a member), which forwards the job map and every
// written frame to it. sync_rows, drawing and the button events run on the
// main thread; update_rows comes from the cache writer's thread. The row
// mutex guards the rows and both maps.
#pragma once
#include "media/qel_compressthread.h"
#include "widgets/qel_scrollbar.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class qel_compressionprogress : public qel_widget {
public:
    static constexpr int type_id = 29;
    static constexpr int first_report_id = 100;
    // Rows fitting in the visible height; the list scrolls beyond that.
    static constexpr float visible_rows = 23.333332f;
    static constexpr float row_pitch = 1.2f;

    struct row {
        qel_cached_media* media = nullptr;
        int done_frames = 0;
        int total_frames = 0;
        bool suspended = false;
        std::unique_ptr<qel_textbutton> status;
        std::unique_ptr<qel_textbutton> path;
        std::unique_ptr<qel_textbutton> progress;
    };

    qel_compressionprogress();
    ~qel_compressionprogress() override;
    int get_type() override { return type_id; }
    void handle_mouse_event(const qel_mouse_event&) override {}
    void draw() override;
    void on_child_changed(const qel_value_event& e) override;

    // Rebuilds every row from a copy of the job map; main thread only (a
    // call from elsewhere changes nothing). Each row's suspended flag comes
    // from its job.
    void sync_rows(const qel_compressjob_map& jobs);
    // The media's row shows the counts, and "Done" when they meet.
    void update_rows(qel_cached_media* media, int total, int done);
    void clear_rows();

    // How far the list is shifted up for the scrollbar's position.
    float list_shift();
    // What the row of a report id shows: status text, progress text. Empty
    // when there is no such row.
    std::vector<std::string> row_texts(int report_id);
    size_t row_count();
    qel_scrollbar& scrollbar() { return scrollbar_; }

    // Flips a media's job in the cache writer; installed by the editor.
    std::function<void(qel_cached_media*)> toggle_suspended;

private:
    qel_scrollbar scrollbar_;
    qel_compressjob_map jobs_;
    std::mutex row_mutex_;  // guards rows_, by_id_, by_media_
    std::vector<std::unique_ptr<row>> rows_;
    std::map<int, row*> by_id_;                  // non-owning, into rows_
    std::map<qel_cached_media*, row*> by_media_;  // non-owning, into rows_
};
