// The compression settings: the time estimate and the checks the compress
// entry makes after "Import".
#include "dialogs/qel_dialog_compressionsettings.h"
#include "media/qel_compress_entry.h"
#include "media/qel_compressthread.h"
#include "media/qel_media_globals.h"
#include "support/qel_test_media.h"

#include "media/qel_cache_file.h"

#include <filesystem>
#include <fstream>
#include <wx/defs.h>

namespace {

// Replaces the compress dialog and the question box with lambdas that record what they were given
// and answer from the fields below, so compress_media runs without anyone at the screen. The
// lambdas read those fields when called, so a test can change them between two calls.
class CompressEntry : public media_published_test {
protected:
    void SetUp() override
    {
        media_published_test::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be checked again
        // here before settings are touched.
        if (IsSkipped())
            return;
        // Above zero, because with a run count of 0 compress_media succeeds without showing the
        // dialog.
        settings().set_int("/stability/", "runcount", 3);
        old_dialog = qel_set_compress_dialog([this](qel_compress_request& r) {
            // Copied before the answer is filled in, so shown holds what the entry offered, not
            // what was chosen.
            shown.push_back(r);
            if (!import_)
                return false;
            r.quality = quality;
            r.frames_per_second = 1;
            return true;
        });
        old_question = qel_set_media_question([this](const std::string& caption, const std::string& message, long) {
            // Caption and message are joined by a bar; a test cuts at the first one to get the
            // caption back.
            questions.push_back(caption + "|" + message);
            return answer;
        });
    }
    void TearDown() override
    {
        // After a skip the old handlers were never fetched, so there is nothing to put back.
        // Otherwise they are restored first, since the installed lambdas point to this fixture.
        if (!IsSkipped()) {
            qel_set_compress_dialog(old_dialog);
            qel_set_media_question(old_question);
        }
        media_published_test::TearDown();
    }
    // A media being opened (the writer leaves it alone meanwhile).
    std::unique_ptr<test_media> media(unsigned width, unsigned height, unsigned frames = 120)
    {
        auto m = std::make_unique<test_media>();
        m->setDimensions(width, height, frames, 40.0f, false, false);
        m->media_file = (dir.path() / "pics" / "p_0001.png").string();
        // Ends in a slash because file names are appended to it directly.
        m->cache_folder = (dir.path() / "cache").string() + "/";
        qel_make_folders(m->cache_folder);
        m->opening = true;
        return m;
    }
    int queued(qel_cached_media* m)
    {
        auto jobs = manager->compress_thread()->jobs_copy();
        // Gives 0 when the media has no job, so "nothing queued" needs no separate check. The
        // lookup works on a copy of the job map.
        return jobs.count(m) ? jobs.at(m).total_frames : 0;
    }

    qel_compress_dialog old_dialog;
    qel_media_question old_question;
    std::vector<qel_compress_request> shown;
    std::vector<std::string> questions;
    bool import_ = true;
    int quality = 0;
    int answer = wxID_YES;
};

}

TEST(CompressionDialog, EstimatesTheTimeForAThousandFrames)
{
    struct row {
        int w, h, quality;
        const char* text;
        const char* name;
    };
    // The times fit a cost that grows with the pixel count: 1920x1080 has 6.75 times the pixels of
    // 640x480, and 750 s * 6.75 = 5062.5 s, shown as 01:24:22 with the half second dropped. The
    // last row, 163840 s, shows that hours run on past 24.
    for (row r : {row{640, 480, 0, "00:00:58", "Very Fast"}, row{640, 480, 1, "00:02:40", "Fast"},
                  row{640, 480, 2, "00:12:30", "Excellent"}, row{640, 480, 3, "00:00:11", "Lossless"},
                  row{1920, 1080, 2, "01:24:22", "Excellent"}, row{8192, 8192, 2, "45:30:40", "Excellent"}}) {
        EXPECT_EQ(qel_dialog_compressionsettings::estimate_text(r.w, r.h, 1000, r.quality), r.text);
        EXPECT_EQ(qel_dialog_compressionsettings::quality_name(r.quality), r.name);
    }
}

TEST_F(CompressEntry, ImportStoresTheChoiceAndQueuesTheMissingChunks)
{
    auto m = media(640, 480);
    std::ofstream(m->cache_folder + "__0.qvc");  // exists (an empty file is the reader's to judge)
    quality = 1;
    ASSERT_TRUE(compress_media(*m));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].media_name, "p_0001.png");
    EXPECT_EQ(settings().get_int("/compression/", "quality", -1), 1);
    EXPECT_EQ(settings().get_int("/compression/", "framespersecond", -1), 1);
    EXPECT_EQ(manager->compress_thread()->jobs_copy().at(m.get()).chunks, (std::set<int>{50, 100}));
    // The 120 frames form chunks starting at 0, 50 and 100. Chunk 0 exists, which leaves 50 + 20 =
    // 70 frames.
    EXPECT_EQ(queued(m.get()), 70);
    EXPECT_FALSE(m->cache_complete);
    // Jobs are keyed by the raw pointer, so the job must go before m is freed at the end of the
    // test.
    manager->compress_thread()->remove_job(m.get());
}

TEST_F(CompressEntry, ChecksAfterImport)
{
    struct row {
        const char* what;
        unsigned w, h;
        int quality;
        int answer;
        bool result;
        const char* question;
        int stored_quality;  // -1: nothing stored
        bool lossless;
    };
    // The same 1022x768 is refused for quality 2 but accepted without a question for quality 3.
    // For the large lossless picture, No carries on with quality 0, while closing the question
    // stops the import.
    const std::vector<row> rows = {
        {"lossy of an odd size", 1022, 768, 2, wxID_OK, false, "Wrong media size", -1, false},
        {"lossless of an odd size", 1022, 768, 3, wxID_YES, true, "", 3, true},
        {"large lossless, No", 1920, 1080, 3, wxID_NO, true, "Lossless?", 0, false},
        {"large lossless, Yes", 1920, 1080, 3, wxID_YES, true, "Lossless?", 3, true},
        {"large lossless, closed", 1920, 1080, 3, wxID_CANCEL, false, "Lossless?", -1, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Puts back the "nothing stored" mark, as the previous row may have left its own quality
        // there.
        settings().set_int("/compression/", "quality", -1);
        questions.clear();
        auto m = media(r.w, r.h);
        quality = r.quality;
        answer = r.answer;
        EXPECT_EQ(compress_media(*m), r.result);
        if (*r.question) {
            ASSERT_EQ(questions.size(), 1u);
            EXPECT_EQ(questions[0].substr(0, questions[0].find('|')), r.question);
        } else {
            EXPECT_TRUE(questions.empty());
        }
        EXPECT_EQ(settings().get_int("/compression/", "quality", -1), r.stored_quality);
        // The rows share one cache folder, and it must stay without chunks for an accepted row to
        // queue all 120 frames.
        EXPECT_EQ(queued(m.get()), r.result ? 120 : 0);
        EXPECT_EQ(m->isLossless(), r.lossless);
        manager->compress_thread()->remove_job(m.get());
    }
    // The list is cleared at the start of a row, so this still sees the one question of the last
    // row.
    EXPECT_EQ(questions.size(), 1u);
}

TEST_F(CompressEntry, NoDialogOnTheFirstRunForARemoteOpenOrACompleteCache)
{
    auto m = media(640, 480);
    settings().set_int("/stability/", "runcount", 0);
    EXPECT_TRUE(compress_media(*m));
    // Nonzero again, so that opened_by_person is the one reason left for not showing the dialog.
    settings().set_int("/stability/", "runcount", 2);
    m->opened_by_person = false;
    EXPECT_TRUE(compress_media(*m));
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(queued(m.get()), 0);
    EXPECT_FALSE(m->cache_complete);

    // Every chunk present and current: complete, nothing asked.
    m->opened_by_person = true;
    for (int first : {0, 50, 100}) {
        // A header made for this very media is enough for a chunk to count as current; no picture
        // data follows it.
        const std::vector<uint8_t> header = qel_encode_cache_header(qel_chunk_header_for(*m, first));
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before compress_media looks at it.
        std::ofstream(make_cache_chunk_name(m->cache_folder, first), std::ios::binary)
            .write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    }
    EXPECT_TRUE(compress_media(*m));
    EXPECT_TRUE(m->cache_complete);
    EXPECT_TRUE(shown.empty());

    // Declining stops the open and queues nothing.
    import_ = false;
    auto other = media(640, 480);
    // A folder of its own: in the first one the cache is complete, and the dialog would not be
    // reached.
    other->cache_folder = (dir.path() / "cache2").string() + "/";
    qel_make_folders(other->cache_folder);
    EXPECT_FALSE(compress_media(*other));
    EXPECT_EQ(queued(other.get()), 0);
}

TEST_F(CompressEntry, StaleChunksAreDeletedAndQueuedAgain)
{
    auto m = media(640, 480);
    for (int first : {0, 50, 100}) {
        qel_cache_header h = qel_chunk_header_for(*m, first);
        // Just the middle chunk gets a width that disagrees with the 640 of the media; chunks 0
        // and 100 stay valid.
        if (first == 50)
            h.width = 320;  // written for other pictures
        const std::vector<uint8_t> header = qel_encode_cache_header(h);
        std::ofstream(make_cache_chunk_name(m->cache_folder, first), std::ios::binary)
            .write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    }
    ASSERT_TRUE(compress_media(*m));
    // The stale file is gone as soon as the call returns, and its chunk alone is queued.
    EXPECT_FALSE(std::filesystem::exists(make_cache_chunk_name(m->cache_folder, 50)));
    EXPECT_EQ(manager->compress_thread()->jobs_copy().at(m.get()).chunks, (std::set<int>{50}));
    manager->compress_thread()->remove_job(m.get());
}
