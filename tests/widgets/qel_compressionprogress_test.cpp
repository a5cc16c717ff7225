// The compression list: rows from the job map, the suspend button, progress
// texts and the scroll shift.
#include "qel_widget_fixture.h"
#include "support/qel_test_media.h"
#include "widgets/qel_compressionprogress.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

class CompressionProgress : public ::testing::Test {
protected:
    // Releasing a row's status button, as a click does.
    static void click(qel_compressionprogress& p, int id)
    {
        qel_value_event e;
        e.sender_id = static_cast<float>(id);
        e.kind = 1;
        p.on_child_changed(e);
    }
    registry_fixture fixture;
    test_media a, b;
};

}

TEST_F(CompressionProgress, RowsReportTheirIdsAndSuspendTheirJob)
{
    qel_compressionprogress p;
    std::vector<qel_cached_media*> toggled;
    p.toggle_suspended = [&](qel_cached_media* m) { toggled.push_back(m); };
    qel_compressjob_map jobs;
    jobs[&a].total_frames = 120;
    jobs[&b].total_frames = 50;
    p.sync_rows(jobs);
    ASSERT_EQ(p.row_count(), 2u);
    EXPECT_EQ(p.row_texts(100).at(0), "Suspend");
    EXPECT_EQ(p.row_texts(101).at(0), "Suspend");
    EXPECT_TRUE(p.row_texts(102).empty());

    qel_cached_media* second = std::max<qel_cached_media*>(&a, &b);
    click(p, 101);
    EXPECT_EQ(p.row_texts(101).at(0), "(Suspended)");
    EXPECT_EQ(p.row_texts(100).at(0), "Suspend");
    click(p, 101);
    EXPECT_EQ(p.row_texts(101).at(0), "Running");
    EXPECT_EQ(toggled, (std::vector<qel_cached_media*>{second, second}));

    // Only releases count.
    qel_value_event press;
    press.sender_id = 100;
    press.kind = 0;
    p.on_child_changed(press);
    EXPECT_EQ(toggled.size(), 2u);

    // A rebuild keeps a suspended job suspended.
    jobs[second].suspended = true;
    p.sync_rows(jobs);
    EXPECT_EQ(p.row_texts(101).at(0), "(Suspended)");
}

TEST_F(CompressionProgress, ProgressTextsAndDone)
{
    qel_compressionprogress p;
    qel_compressjob_map jobs;
    jobs[&a].total_frames = 120;
    p.sync_rows(jobs);
    p.update_rows(&a, 120, 37);
    EXPECT_EQ(p.row_texts(100).at(1), " 37/120");
    EXPECT_EQ(p.row_texts(100).at(0), "Suspend");
    // From the writer's thread.
    std::thread([&] { p.update_rows(&a, 120, 120); }).join();
    EXPECT_EQ(p.row_texts(100).at(1), " 120/120");
    EXPECT_EQ(p.row_texts(100).at(0), "Done");
    p.update_rows(&b, 10, 10);  // no row: nothing
    EXPECT_EQ(p.row_count(), 1u);
    // A rebuild from a worker thread changes nothing.
    std::thread([&] { p.sync_rows(qel_compressjob_map()); }).join();
    EXPECT_EQ(p.row_count(), 1u);
}

TEST_F(CompressionProgress, LongListsShiftWithTheScrollbar)
{
    std::vector<std::unique_ptr<test_media>> media;
    qel_compressjob_map jobs;
    for (int i = 0; i < 30; ++i) {
        media.push_back(std::make_unique<test_media>());
        jobs[media.back().get()].total_frames = 50;
    }
    qel_compressionprogress p;
    p.sync_rows(jobs);
    EXPECT_FLOAT_EQ(p.list_shift(), 0.0f);  // at the top
    p.scrollbar().set_value(0.0f);
    EXPECT_NEAR(p.list_shift(), 8.0f, 1e-4);
    jobs.erase(jobs.begin(), std::next(jobs.begin(), 10));
    p.sync_rows(jobs);
    EXPECT_FLOAT_EQ(p.list_shift(), 0.0f);  // 20 rows never shift
}
