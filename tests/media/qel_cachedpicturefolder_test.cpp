// Picture folders: which files make a sequence, the question and the stored
// answer, opening, and the frames decoded from the pictures.
#include "core/qel_helpers.h"
#include "media/qel_cachedpicturefolder.h"
#include "media/qel_compress_entry.h"
#include "media/qel_mediaframe.h"
#include "support/qel_test_media.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <wx/defs.h>

#include <FreeImage.h>  // after every wx header

namespace fs = std::filesystem;

namespace {

// A w x h picture of one colour (B, G, R) written as the file's type says.
void write_picture(const fs::path& p, int w = 8, int h = 8, uint8_t b = 10, uint8_t g = 20, uint8_t r = 30)
{
    fs::create_directories(p.parent_path());
    FIBITMAP* bmp = FreeImage_Allocate(w, h, 24);
    for (int y = 0; y < h; ++y) {
        BYTE* row = FreeImage_GetScanLine(bmp, y);
        for (int x = 0; x < w; ++x) {
            row[x * 3 + FI_RGBA_BLUE] = b;
            row[x * 3 + FI_RGBA_GREEN] = g;
            row[x * 3 + FI_RGBA_RED] = r;
        }
    }
    // The file name's extension picks the format written. Tests that need contents and name to
    // disagree must therefore write first and rename afterwards.
    ASSERT_TRUE(FreeImage_Save(FreeImage_GetFIFFromFilename(p.c_str()), bmp, p.c_str(), 0)) << p;
    FreeImage_Unload(bmp);
}

std::string name_of(const std::string& path)
{
    return fs::path(path).filename().string();
}

// Fixture for folder tests. It replaces the question to the user by a function that records the
// text and returns the prepared answer, so no dialog appears and the number of questions can be
// checked.
class PictureFolder : public media_folder_test {
protected:
    void SetUp() override
    {
        media_folder_test::SetUp();
        // The function reads answer when it is called, so a test can change it between two
        // questions. It holds a pointer to the fixture and must not stay installed after it.
        old_question = qel_set_media_question([this](const std::string& caption, const std::string& message, long) {
            questions.push_back(caption + "|" + message);
            return answer;
        });
    }
    void TearDown() override
    {
        qel_set_media_question(old_question);
        media_folder_test::TearDown();
    }
    // The folder's settings key: its path, without a trailing separator,
    // with every character but letters and digits made "_", in lower case.
    static std::string key_of(const fs::path& folder)
    {
        std::string key;
        // The unsigned type matters: std::isalnum is undefined for negative values, which bytes
        // above 127 would be in a signed char. "/tmp/V-1" becomes "_tmp_v_1".
        for (unsigned char c : folder.string())
            key += std::isalnum(c) ? static_cast<char>(std::tolower(c)) : '_';
        return key;
    }
    // Returns "unknown" when no answer is stored, which tests use to show that nothing was
    // written.
    std::string choice_of(const fs::path& folder)
    {
        return settings().get_string("/media/mediafilesettings/" + key_of(folder) + "/", "internal_externalcodec",
                                     "unknown");
    }
    // The names of the elements below "/media/mediafilesettings/".
    std::vector<std::string> setting_keys()
    {
        std::vector<std::string> names;
        // A copy with a name of its own, so that the child elements stay alive while the loop
        // walks over them.
        const TiXmlElement all = settings().get_element("/media/mediafilesettings/");
        for (const TiXmlElement* e = all.FirstChildElement(); e; e = e->NextSiblingElement())
            names.push_back(e->Value());
        return names;
    }

    qel_media_question old_question;
    std::vector<std::string> questions;
    int answer = wxID_YES;
};

}

TEST_F(PictureFolder, ANumberedSequenceIsCollectedAskedAboutAndRemembered)
{
    const fs::path v = dir.path() / "v";
    for (int i = 1; i <= 250; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "shot_%04d.png", i);
        write_picture(v / name);
    }
    write_picture(v / "SHOT_0251.PNG");
    // Two digits instead of four, so it is no part of the sequence; neither is the picture in the
    // subfolder below. That leaves 250 files and SHOT_0251.PNG.
    write_picture(v / "shot_01.png");
    write_picture(v / "sub" / "shot_0252.png");

    std::vector<std::string> files;
    // The return value is the number of digits at the end of the name, 4 for shot_0001. The
    // question shows it as four X.
    EXPECT_EQ(qel_cachedpicturefolder::collect_sequence_files((v / "shot_0001.png").string(), files), 4);
    EXPECT_EQ(files.size(), 251u);

    answer = wxID_YES;
    EXPECT_TRUE(qel_cachedpicturefolder::is_image_sequence((v / "shot_0001.png").string(), true));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Image Sequence detected|Image sequence of 251 images found: shot_XXXX.png\n"
                            "Do You want to import this as a sequence?");
    EXPECT_EQ(choice_of(v), "read_as_img_sequence");
    // Any file of the folder now opens as a sequence without a question.
    EXPECT_TRUE(qel_cachedpicturefolder::is_image_sequence((v / "shot_0100.png").string(), true));
    // Still one question: the stored answer belongs to the folder and not to the file that was
    // asked about first.
    EXPECT_EQ(questions.size(), 1u);

    // Opened: sorted without regard to case, so SHOT_0251.PNG comes last.
    qel_cachedpicturefolder folder;
    // Opened by its seventh file, yet the sequence still begins with shot_0001.png: the chosen
    // file only points to the folder.
    ASSERT_TRUE(folder.open((v / "shot_0007.png").string())) << folder.error;
    EXPECT_EQ(folder.frame_count, 251u);
    EXPECT_EQ(name_of(folder.sequence_files().front()), "shot_0001.png");
    // In plain byte order the capital S would sort before the small one and put this file first.
    EXPECT_EQ(name_of(folder.sequence_files().back()), "SHOT_0251.PNG");
    EXPECT_EQ(folder.width, 8u);
    EXPECT_FLOAT_EQ(folder.ms_per_frame, 40.0f);
}

// Large folders show their progress: while collecting, "Check File: " at
// every 400th file with the gauge moved by 400 of the folder's entries;
// while opening, "Check File Time: " before the 1st, 401st and 801st file,
// the gauge raised by 400 / 801 each time.
TEST_F(PictureFolder, LargeFoldersReportTheirProgress)
{
    struct recorder : qel_progress_sink {
        std::vector<std::string> texts;
        std::vector<float> gauges;
        void set_text2(const std::string& t) override { texts.push_back(t); }
        void set_gauge1(float f) override { gauges.push_back(f); }
    } seen;
    const fs::path v = dir.path() / "many";
    fs::create_directories(v);
    for (int i = 1; i <= 801; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f_%04d.png", i);
        // One byte of no picture format is enough, and it keeps making 801 files quick.
        std::ofstream(v / name).put('x');  // collecting reads names only
    }
    qel_progress_sink* const old = qel_set_progress_sink(&seen);
    std::vector<std::string> files;
    qel_cachedpicturefolder::collect_sequence_files((v / "f_0001.png").string(), files);
    // Copied before the lists are cleared, so that collecting and opening can be checked apart.
    const std::vector<std::string> collecting = seen.texts;
    const std::vector<float> collecting_gauge = seen.gauges;
    seen.texts.clear();
    seen.gauges.clear();
    qel_cachedpicturefolder folder;
    folder.open((v / "f_0001.png").string());  // the pictures are not readable; the walk comes first
    // The recorder is a local object, so the former sink has to be back before the function ends.
    qel_set_progress_sink(old);

    EXPECT_EQ(files.size(), 801u);
    // Among 801 files there is a 400th and an 800th, hence two messages, with the gauge at 400 /
    // 801 and 800 / 801.
    ASSERT_EQ(collecting.size(), 2u);
    for (const std::string& t : collecting)
        EXPECT_EQ(t.rfind("Check File: f_", 0), 0u) << t;
    ASSERT_EQ(collecting_gauge.size(), 2u);
    EXPECT_NEAR(collecting_gauge[0], 400.0f / 801, 1e-5);
    EXPECT_NEAR(collecting_gauge[1], 800.0f / 801, 1e-5);

    // Opening collects again first. The walk goes in the folder's own order,
    // so only the names' form is known.
    std::vector<std::string> timing;
    for (const std::string& t : seen.texts)
        if (t.rfind("Check File Time: f_", 0) == 0)
            timing.push_back(t);
    EXPECT_EQ(timing.size(), 3u);
    // Two messages from collecting again and three from the walk over the file times.
    EXPECT_EQ(seen.texts.size(), 5u);
    ASSERT_FALSE(seen.gauges.empty());
    // The walk adds 400 / 801 three times, so its last value is about 1.498: the gauge goes past 1
    // and is not cut off.
    EXPECT_NEAR(seen.gauges.back(), 1200.0f / 801, 1e-4);
}

// The answer is kept under the folder's own key, "..._v" for ".../v", beside
// the folder's path; an answer kept by earlier versions under "..._v_" (the
// folder with its trailing separator) still counts and moves to the
// folder's key.
TEST_F(PictureFolder, TheAnswerIsKeptUnderTheFoldersKeyAndTheOldKeyIsStillRead)
{
    const fs::path v = dir.path() / "v";
    for (int i = 1; i <= 3; ++i)
        write_picture(v / ("k_" + std::to_string(i) + ".png"));
    answer = wxID_YES;
    EXPECT_TRUE(qel_cachedpicturefolder::is_image_sequence((v / "k_1.png").string(), true));
    const std::string key = key_of(v);
    ASSERT_EQ(key.substr(key.size() - 2), "_v");
    // The whole list is compared, so a second element left under some other key would fail here.
    EXPECT_EQ(setting_keys(), std::vector<std::string>{key});
    EXPECT_EQ(settings().get_string("/media/mediafilesettings/" + key + "/", "filename", ""), v.string());
    EXPECT_EQ(choice_of(v), "read_as_img_sequence");

    struct row {
        const char* old_answer;
        bool sequence;
    };
    int k = 0;
    for (row r : {row{"read_as_pic", false}, row{"read_as_img_sequence", true}}) {
        SCOPED_TRACE(r.old_answer);
        const fs::path w = dir.path() / ("old" + std::to_string(k++));
        for (int i = 1; i <= 3; ++i)
            write_picture(w / ("k_" + std::to_string(i) + ".png"));
        const std::string old_key = key_of(w) + "_";
        // The old answer is stored before the folder is first looked at, as if an earlier run had
        // left it.
        settings().set_string("/media/mediafilesettings/" + old_key + "/", "internal_externalcodec", r.old_answer);
        // Drops the question recorded for the first folder, so that an empty list proves that none
        // was asked for this one.
        questions.clear();
        answer = r.sequence ? wxID_NO : wxID_YES;  // asking would give the other answer
        EXPECT_EQ(qel_cachedpicturefolder::is_image_sequence((w / "k_2.png").string(), true), r.sequence);
        EXPECT_TRUE(questions.empty());
        EXPECT_EQ(choice_of(w), r.old_answer);
        // The answer was found under the new key just above. With the old key gone, it was moved
        // and not copied.
        const auto keys = setting_keys();
        EXPECT_EQ(std::count(keys.begin(), keys.end(), old_key), 0) << "the old element is gone";
    }
}

TEST_F(PictureFolder, NoIsRememberedAsAPicture)
{
    const fs::path w = dir.path() / "w";
    for (int i = 1; i <= 3; ++i)
        write_picture(w / ("a_" + std::to_string(i) + ".png"));
    answer = wxID_NO;
    EXPECT_FALSE(qel_cachedpicturefolder::is_image_sequence((w / "a_1.png").string(), true));
    EXPECT_EQ(choice_of(w), "read_as_pic");
    EXPECT_FALSE(qel_cachedpicturefolder::is_image_sequence((w / "a_2.png").string(), true));
    // The second call took the stored "no", so declining also ends the questions for this folder.
    EXPECT_EQ(questions.size(), 1u);
}

TEST_F(PictureFolder, EdgeCasesOfWhatMakesASequence)
{
    struct row {
        const char* what;
        std::vector<std::string> files;
        std::string chosen;
        int n;
        size_t collected;
        bool sequence;
    };
    // Two files are too few and three are enough. In "clip-0001" the sign joins the digits and
    // makes 5, so the common part is "clip" and clipx0003.png counts as well, while clip-001.png
    // is one character too short.
    const std::vector<row> rows = {
        {"two files only", {"shot_0001.png", "shot_0002.png"}, "shot_0001.png", 4, 2, false},
        {"name ends in a letter", {"poster.png", "p_0001.png", "p_0002.png", "p_0003.png"}, "poster.png", 0, 0, false},
        {"a sign counts as a digit", {"clip-0001.png", "clip-0002.png", "clipx0003.png", "clip-001.png"},
         "clip-0001.png", 5, 3, true},
        {"subfolders are not searched", {"s_1.png", "s_2.png", "d/s_3.png", "d/s_4.png"}, "s_1.png", 1, 2, false},
        {"a remote open never asks", {"r_1.png", "r_2.png", "r_3.png"}, "r_1.png", 1, 3, true},
    };
    int k = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A folder of its own for each row, because a stored answer would otherwise decide the
        // rows after it.
        const fs::path f = dir.path() / ("edge" + std::to_string(k++));
        for (const std::string& name : r.files)
            write_picture(f / name);
        std::vector<std::string> out;
        EXPECT_EQ(qel_cachedpicturefolder::collect_sequence_files((f / r.chosen).string(), out), r.n);
        EXPECT_EQ(out.size(), r.collected);
        questions.clear();
        // The row is found by its description, so a change of that text must be made in both
        // places.
        const bool remote = std::string(r.what) == "a remote open never asks";
        EXPECT_EQ(qel_cachedpicturefolder::is_image_sequence((f / r.chosen).string(), !remote), r.sequence);
        if (remote) {
            EXPECT_TRUE(questions.empty());
            // A sequence found without asking is not written to the settings, so a later local
            // open can still put the question.
            EXPECT_EQ(choice_of(f), "unknown");
        }
    }
}

TEST_F(PictureFolder, FrameRateComesFromTheSettings)
{
    const fs::path v = dir.path() / "fps";
    for (int i = 1; i <= 3; ++i)
        write_picture(v / ("f_" + std::to_string(i) + ".png"));
    struct row {
        int setting;
        bool opens;
        float ms;
    };
    // Setting 0 gives 25 frames per second (1000 / 25 = 40 ms), 1 gives 30 and 2 gives 60. The
    // value 5 stands for no rate, and open must refuse it.
    for (row r : {row{0, true, 40.0f}, row{1, true, 33.333332f}, row{2, true, 16.666666f}, row{5, false, 0.0f}}) {
        settings().set_int("/compression/", "framespersecond", r.setting);
        qel_cachedpicturefolder folder;
        EXPECT_EQ(folder.open((v / "f_1.png").string()), r.opens) << r.setting;
        if (r.opens)
            EXPECT_FLOAT_EQ(folder.ms_per_frame, r.ms);
        else
            EXPECT_EQ(folder.error, "Wrong FPS");
    }
}

TEST_F(PictureFolder, FramesAreDecodedAtTheFirstPicturesSize)
{
    const fs::path v = dir.path() / "frames";
    write_picture(v / "g_1.png", 8, 4, 1, 2, 3);
    write_picture(v / "g_2.png", 16, 8, 4, 5, 6);  // scaled down to 8 x 4
    write_picture(v / "g_3.png", 8, 4, 7, 8, 9);
    // Declared before the folder and so destroyed after it, which keeps it alive as long as the
    // folder's frames exist.
    qel_poolref pool;
    qel_cachedpicturefolder folder;
    ASSERT_TRUE(folder.open((v / "g_1.png").string())) << folder.error;
    for (int i : {0, 1, 2}) {
        folder.loadFrame(i);
        qel_mediaframe* f = folder.getFrame(static_cast<unsigned>(i));
        ASSERT_EQ(f->format(), qel_frame_format::bgra);
        // 8 x 4 pixels of 4 bytes, 128 in all, for the 16 x 8 picture too, since the first picture
        // sets the size.
        ASSERT_EQ(f->size(), 8 * 4 * 4);
        std::vector<uint8_t> px(8 * 4 * 4);
        ASSERT_EQ(f->copy_out(px.data(), static_cast<int>(px.size())), qel_copy_result::copied);
        // The pictures were written with blue 1, 4 and 7, which is 1 + 3 * i. A single colour
        // survives the scaling unchanged, so the comparison can be exact.
        EXPECT_EQ(px[0], 1 + 3 * i);  // B first
        EXPECT_EQ(px[2], 3 + 3 * i);
        // The files have no alpha, so the decoder has to fill it in as opaque.
        EXPECT_EQ(px[3], 255);
    }
    // Missing pictures leave their frame empty.
    fs::remove(v / "g_3.png");
    // The frame still holds pixels from the loop above. They are dropped first, so that loadFrame
    // has to go back to the file, which is now gone.
    folder.getFrame(2)->drop_pixels();
    folder.loadFrame(2);
    EXPECT_EQ(folder.getFrame(2)->format(), qel_frame_format::none);
}

TEST_F(PictureFolder, AFolderWithoutPicturesDoesNotOpen)
{
    qel_cachedpicturefolder folder;
    EXPECT_FALSE(folder.open((dir.path() / "nothing" / "n_1.png").string()));
    // Only the start is compared, as the rest of the message depends on the test's folder.
    EXPECT_EQ(folder.error.rfind("Fileslist is empty for: ", 0), 0u);
}

TEST_F(PictureFolder, PicturesAreRecognisedByTheirNamesAlone)
{
    qel_poolref pool;
    // A name the image library does not know, whatever the contents.
    const fs::path unknown = dir.path() / "unknown";
    for (const char* n : {"u_1", "u_2", "u_3"}) {
        // Written as a real PNG first, because the library could not choose a format for the .qelx
        // name. The contents are good, so only the name can be the cause.
        write_picture(unknown / (std::string(n) + ".png"));
        fs::rename(unknown / (std::string(n) + ".png"), unknown / (std::string(n) + ".qelx"));
    }
    {
        qel_cachedpicturefolder folder;
        EXPECT_FALSE(folder.open((unknown / "u_1.qelx").string()));
        EXPECT_EQ(folder.error, "do not know image format, fif == FIF_UNKNOWN");
    }
    // A known name over other contents: the first file does not open...
    const fs::path misnamed = dir.path() / "misnamed";
    for (const char* n : {"m_1", "m_2", "m_3"}) {
        write_picture(misnamed / (std::string(n) + ".bmp"));
        fs::rename(misnamed / (std::string(n) + ".bmp"), misnamed / (std::string(n) + ".png"));
    }
    {
        qel_cachedpicturefolder folder;
        EXPECT_FALSE(folder.open((misnamed / "m_1.png").string()));
        // The name says PNG and the contents are BMP. The error differs from the one for an
        // unknown name: the format was accepted and reading the first picture failed.
        EXPECT_EQ(folder.error, "cannot open pic");
    }
    // ...and a later one leaves its frame empty.
    const fs::path mixed = dir.path() / "mixed";
    write_picture(mixed / "x_1.png");
    write_picture(mixed / "x_2.bmp");
    fs::rename(mixed / "x_2.bmp", mixed / "x_2.png");
    write_picture(mixed / "x_3.png");
    qel_cachedpicturefolder folder;
    // Opens although the second file is misnamed: that one only shows when its frame is loaded.
    ASSERT_TRUE(folder.open((mixed / "x_1.png").string())) << folder.error;
    folder.loadFrame(0);
    folder.loadFrame(1);
    EXPECT_EQ(folder.getFrame(0)->format(), qel_frame_format::bgra);
    EXPECT_EQ(folder.getFrame(1)->format(), qel_frame_format::none);
}
