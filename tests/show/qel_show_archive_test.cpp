// The packed show archive's writer and reader over plain members: entry
// names and order, each entry the member's own bytes, a failing member or
// target that leaves the previous archive byte for byte, a save killed
// part-way, and the archives the reader refuses (no zip, damaged, too large)
// or reads around (foreign entries, folders, names that climb out).
#include "show/qel_show_archive.h"

#include "core/qel_configstore.h"
#include "core/qel_filesaveable.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_holder.h"
#include "support/qel_test_size_limit.h"
#include "support/qel_test_log.h"
#include "support/qel_test_zip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fcntl.h>
#include <cstring>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A show file that writes and reads a text of its own.
class text_member : public qel_filesaveable {
public:
    text_member(const std::string& tag, const std::string& ext) : qel_filesaveable(tag, "*" + ext, "t") {}
    bool save_file(const std::string& file) override
    {
        if (fail_save)
            return false;
        qel_write_text_file(file, content);
        return true;
    }
    bool load_file(const std::string& file) override
    {
        loaded = qel_read_text_file(file);
        return true;
    }
    std::string content;
    std::string loaded;
    bool fail_save = false;
};

// A show file whose bytes are already on disk: its save links the prepared
// file into place and writes nothing, so a file size limit meets only the
// archive's own writes.
class linked_member : public qel_filesaveable {
public:
    linked_member(const std::string& ext, fs::path source)
        : qel_filesaveable("t_linked" + ext, "*" + ext, "t"), source_(std::move(source))
    {
    }
    bool save_file(const std::string& file) override
    {
        std::error_code ec;
        fs::remove(file, ec);
        return ::link(source_.c_str(), file.c_str()) == 0;
    }
    bool load_file(const std::string&) override { return true; }

private:
    fs::path source_;
};

std::string run(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// The entry names `unzip -Z1` lists, in archive order.
std::vector<std::string> listed(const fs::path& archive)
{
    std::vector<std::string> names;
    std::string text = run("unzip -Z1 '" + archive.string() + "' 2>/dev/null");
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        names.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

std::vector<std::string> folder_names(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ShowArchive : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(tmp);
        old_tmpdir_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        had_tmpdir_ = std::getenv("TMPDIR") != nullptr;
        ::setenv("TMPDIR", tmp.c_str(), 1);
        config = std::make_unique<qel_configref>();
        set.content = "<set/>\n";
        preload.content = "<preload>\n\x01\xff bytes</preload>";
        keyboard.content = std::string("keys\0with a nul", 15);
    }
    void TearDown() override
    {
        if (had_tmpdir_)
            ::setenv("TMPDIR", old_tmpdir_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    std::vector<qel_show_member> members()
    {
        return {{"qel_saved.qes", &set}, {"qel_saved.qelpreload", &preload}, {"qel_saved.qelplaylist", nullptr},
                {"qel_saved.keyboardmappings", &keyboard}};
    }
    std::string archive() const { return (dir / "show.qel").string(); }

    qel_temp_dir dir;
    qel_chdir_scope cwd{dir.path()};
    fs::path tmp = dir / "tmp";
    std::unique_ptr<qel_configref> config;
    text_member set{"t_set", ".qes"};
    text_member preload{"t_preload", ".qelpreload"};
    text_member keyboard{"t_keys", ".keyboardmappings"};

private:
    std::string old_tmpdir_;
    bool had_tmpdir_ = false;
};

TEST_F(ShowArchive, EntryNamesAreQelSavedAndTheMembersExtension)
{
    EXPECT_EQ(qel_show_entry_name(set), "qel_saved.qes");
    EXPECT_EQ(qel_show_entry_name(keyboard), "qel_saved.keyboardmappings");
}

TEST_F(ShowArchive, WritesEachPresentMemberInOrderAsItsOwnBytesAndLeavesNoTemporaryFiles)
{
    std::string error;
    ASSERT_TRUE(qel_write_show_archive(archive(), members(), error)) << error;
    EXPECT_EQ(listed(archive()),
              (std::vector<std::string>{"qel_saved.qes", "qel_saved.qelpreload", "qel_saved.keyboardmappings"}));
    EXPECT_EQ(run("unzip -p '" + archive() + "' qel_saved.qelpreload"), preload.content);
    EXPECT_EQ(run("unzip -p '" + archive() + "' qel_saved.keyboardmappings"), keyboard.content);
    // Nothing beside the archive, nothing in the working folder or the
    // temporary folder.
    EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"config", "show.qel", "tmp"}));
    EXPECT_TRUE(folder_names(tmp).empty());
    // The members stay bound where they were.
    EXPECT_EQ(set.get_current_file(), "");

    // Read back: every wanted entry, copied byte for byte.
    qel_private_folder folder;
    std::vector<bool> present;
    ASSERT_TRUE(qel_extract_show_entries(archive(), {"qel_saved.qelpreload", "qel_saved.qelplaylist",
                                                     "qel_saved.keyboardmappings"},
                                         folder, present, error))
        << error;
    EXPECT_EQ(present, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(qel_read_text_file(folder.file("qel_saved.qelpreload")), preload.content);
    EXPECT_EQ(qel_read_text_file(folder.file("qel_saved.keyboardmappings")), keyboard.content);
    struct stat st {};
    ASSERT_EQ(::stat(folder.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ShowArchive, PrivateFolderGoesWithItsFilesAndRefusesNamesWithAPath)
{
    std::string path;
    {
        qel_private_folder folder;
        ASSERT_TRUE(folder.ok());
        path = folder.path();
        EXPECT_EQ(fs::path(path).parent_path(), tmp);
        const int fd = folder.create("a");
        ASSERT_GE(fd, 0);
        ::close(fd);
        EXPECT_LT(folder.create("a"), 0) << "an existing file is never opened again";
        for (const char* bad : {"", ".", "..", "../x", "x/y"})
            EXPECT_LT(folder.create(bad), 0) << bad;
        // A link planted under a member's name is not followed.
        fs::create_symlink(dir / "elsewhere", fs::path(path) / "b");
        EXPECT_LT(folder.create("b"), 0);
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

// A member that cannot save, or a target that cannot be written, fails the
// save; the archive there before stays as it was, with nothing left beside
// it.
TEST_F(ShowArchive, AFailedSaveKeepsThePreviousArchiveByteForByte)
{
    std::string error;
    ASSERT_TRUE(qel_write_show_archive(archive(), members(), error)) << error;
    const std::string before = qel_read_text_file(archive());

    preload.content = "changed";
    keyboard.fail_save = true;
    EXPECT_FALSE(qel_write_show_archive(archive(), members(), error));
    EXPECT_NE(error.find(".keyboardmappings"), std::string::npos) << error;
    EXPECT_EQ(qel_read_text_file(archive()), before);
    EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"config", "show.qel", "tmp"}));
    EXPECT_TRUE(folder_names(tmp).empty());

    keyboard.fail_save = false;
    EXPECT_FALSE(qel_write_show_archive((dir / "missing" / "show.qel").string(), members(), error));
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_TRUE(folder_names(tmp).empty());
}

TEST_F(ShowArchive, ASaveReplacesTheFileALinkNamesAndKeepsItsMode)
{
    std::string error;
    ASSERT_TRUE(qel_write_show_archive((dir / "real.qel").string(), members(), error)) << error;
    ASSERT_EQ(::chmod((dir / "real.qel").c_str(), 0640), 0);
    fs::create_symlink("real.qel", dir / "show.qel");
    preload.content = "second";
    ASSERT_TRUE(qel_write_show_archive(archive(), members(), error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir / "show.qel"));
    EXPECT_EQ(run("unzip -p '" + (dir / "real.qel").string() + "' qel_saved.qelpreload"), "second");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "real.qel").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A save killed at any moment leaves the previous archive whole: the child
// writes a large show and is killed once its new archive is on its way.
TEST_F(ShowArchive, ASaveKilledPartWayLeavesThePreviousArchiveWhole)
{
    std::string error;
    ASSERT_TRUE(qel_write_show_archive(archive(), members(), error)) << error;
    const std::string before = qel_read_text_file(archive());

    std::string big(48 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 2654435761u) >> 13);
    preload.content = big;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string e;
        qel_write_show_archive(archive(), members(), e);
        ::_exit(0);
    }
    // Killed once the new archive appears beside the old one, or wherever
    // the child is after 60 s.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto writing = [&] {
        for (const std::string& name : folder_names(dir.path()))
            if (name.rfind(".show.qel.", 0) == 0)
                return true;
        return false;
    };
    while (!writing() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the save ended before it could be killed";
    EXPECT_EQ(qel_read_text_file(archive()), before);
    EXPECT_EQ(run("unzip -tq '" + archive() + "'").rfind("No errors", 0), 0u);

    // The killed save's file beside the archive goes with the next save;
    // a file of that shape that another save holds locked stays.
    EXPECT_TRUE(writing());
    const fs::path held = dir / ".show.qel.Held00";
    qel_write_text_file(held, "being written");
    const int lock = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    preload.content = "small";
    ASSERT_TRUE(qel_write_show_archive(archive(), members(), error)) << error;
    EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{".show.qel.Held00", "config", "show.qel", "tmp"}));
    ::close(lock);
}

// The staging folder of a save killed part-way stays in the temporary
// folder only until the next save; the folder of a save another running
// program is making stays as long as that program runs.
TEST_F(ShowArchive, TheNextSaveRemovesTheStagingFolderOfAKilledSaveOnly)
{
    // Each holds the staging folder of a save, one is killed.
    qel_test_holder killed([] { return (new qel_private_folder())->path(); });
    qel_test_holder running([] { return (new qel_private_folder())->path(); });
    ASSERT_TRUE(killed.ok());
    ASSERT_TRUE(running.ok());
    killed.kill();
    ASSERT_TRUE(fs::is_directory(killed.answer()));
    ASSERT_TRUE(fs::is_directory(running.answer()));

    std::string error;
    ASSERT_TRUE(qel_write_show_archive(archive(), members(), error)) << error;
    EXPECT_FALSE(fs::exists(killed.answer())) << "the killed save's folder goes with the next save";
    EXPECT_TRUE(fs::is_directory(running.answer())) << "a running program's folder stays";
    EXPECT_EQ(folder_names(tmp), std::vector<std::string>{fs::path(running.answer()).filename().string()});
}

// A target that fails part-way, as a full disk, a quota or a file size limit
// does. A child limited below the archive's size (SIGXFSZ ignored, so the
// write fails with EFBIG instead of ending the process) saves a show; each
// limit stops the writer at another place: the first entry's header, an
// entry's data, the archive's directory. The save ends in one answer with
// the reason, the previous archive stays byte for byte with nothing beside
// it, and the toolkit logs no lines of its own.
TEST_F(ShowArchive, ATargetThatFailsPartWayEndsInOneAnswerAndKeepsTheArchive)
{
    std::string error;
    ASSERT_TRUE(qel_write_show_archive(archive(), members(), error)) << error;
    const std::string before = qel_read_text_file(archive());

    // Three members of 256 kB each that do not compress.
    std::vector<std::unique_ptr<linked_member>> big;
    std::vector<qel_show_member> bulky;
    for (const std::string ext : {".qes", ".qelpreload", ".qelkeystone2"}) {
        std::string bytes(256 << 10, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(((i + ext.size()) * 2654435761u) >> 13);
        qel_write_text_file(tmp / ("source" + ext), bytes);
        big.push_back(std::make_unique<linked_member>(ext, tmp / ("source" + ext)));
        bulky.push_back({"qel_saved" + ext, big.back().get()});
    }
    ASSERT_TRUE(qel_write_show_archive((dir / "whole.qel").string(), bulky, error)) << error;
    const rlim_t size = static_cast<rlim_t>(fs::file_size(dir / "whole.qel"));
    fs::remove(dir / "whole.qel");

    struct row {
        const char* stop;
        rlim_t limit;
    };
    const row rows[] = {{"the first entry's header", 0}, {"an entry's data", size / 2}, {"the directory", size - 40}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.stop);
        const std::string answer = qel_run_with_file_size_limit(r.limit, [&] {
            qel_report_capture logged;
            std::string e = "no limit";
            const bool written = qel_write_show_archive(archive(), bulky, e);
            return std::string(written ? "written" : "failed") + ": " + e + "; toolkit lines: " +
                   std::to_string(logged.lines().size());
        });
        EXPECT_EQ(answer, "failed: " + std::string(std::strerror(EFBIG)) + "; toolkit lines: 0");
        EXPECT_EQ(qel_read_text_file(archive()), before);
        EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"config", "show.qel", "tmp"}));
        EXPECT_EQ(folder_names(tmp),
                  (std::vector<std::string>{"source.qelkeystone2", "source.qelpreload", "source.qes"}));
    }
}

// Archives the reader refuses: the load must fail before anything changes.
TEST_F(ShowArchive, TheReaderRefusesWhatIsNoSoundArchive)
{
    std::string error;
    ASSERT_TRUE(qel_write_show_archive(archive(), members(), error)) << error;
    const std::string good = qel_read_text_file(archive());
    // The first entry's data begins after its local header (30 bytes), its
    // name and its extra field.
    auto le16 = [&](size_t at) { return static_cast<size_t>(static_cast<unsigned char>(good[at]))
                                        | static_cast<size_t>(static_cast<unsigned char>(good[at + 1])) << 8; };
    const size_t set_bytes = 30 + le16(26) + le16(28);

    struct row {
        const char* what;
        std::string bytes;
        std::uint64_t cap;
    };
    std::string damaged = good;
    damaged[set_bytes] ^= 0x20;
    damaged[set_bytes + 1] ^= 0x20;
    std::string truncated = good.substr(0, good.size() / 2);
    const row rows[] = {
        {"a text file", "<qelvaroth_set/>\n", qel_show_entry_cap},
        {"an empty file", "", qel_show_entry_cap},
        {"a zip's signature and nothing else", "PK\x03\x04", qel_show_entry_cap},
        {"a half archive", truncated, qel_show_entry_cap},
        {"an entry that does not match its checksum", damaged, qel_show_entry_cap},
        {"an entry beyond the cap", good, 10},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const fs::path file = dir / "bad.qel";
        qel_write_text_file(file, r.bytes);
        qel_private_folder folder;
        std::vector<bool> present;
        error.clear();
        EXPECT_FALSE(qel_extract_show_entries(file.string(), {"qel_saved.qes", "qel_saved.qelpreload"}, folder,
                                              present, error, r.cap));
        EXPECT_FALSE(error.empty());
    }
    // A folder is no archive either.
    qel_private_folder folder;
    std::vector<bool> present;
    EXPECT_FALSE(qel_extract_show_entries(dir.path().string(), {"qel_saved.qes"}, folder, present, error));
}

// A zip of other files is read without error and without a member entry;
// entries in folders, names that climb out, names stored with a leading "/"
// or "./" (which the zip reader hands out bare) and later entries of the
// same name are never taken, and nothing is written outside the private
// folder.
TEST_F(ShowArchive, TheReaderTakesOnlyBareMemberNamesOnce)
{
    const fs::path foreign = dir / "foreign.zip";
    const std::string script =
        "import zipfile,sys\n"
        "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('readme.txt','hello')\n"
        "    z.writestr('show/qel_saved.qes','in a folder')\n"
        "    z.writestr('../qel_saved.qes','climbing out')\n"
        "    z.writestr('/qel_saved.qes','rooted')\n"
        "    z.writestr('./qel_saved.qelplaylist','dotted')\n"
        "    z.writestr('qel_saved.qelplaylist','first')\n"
        "    z.writestr('qel_saved.qelplaylist','second')\n";
    qel_write_text_file(dir / "make.py", script);
    ASSERT_EQ(std::system(("python3 make.py '" + foreign.string() + "' 2>/dev/null").c_str()), 0);

    qel_private_folder folder;
    std::vector<bool> present;
    std::string error;
    ASSERT_TRUE(qel_extract_show_entries(foreign.string(), {"qel_saved.qes", "qel_saved.qelplaylist"}, folder,
                                         present, error))
        << error;
    EXPECT_EQ(present, (std::vector<bool>{false, true}));
    EXPECT_EQ(qel_read_text_file(folder.file("qel_saved.qelplaylist")), "first");
    EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"qel_saved.qelplaylist"}));
    EXPECT_FALSE(fs::exists(tmp / "qel_saved.qes"));

    // An archive with no entries at all.
    ASSERT_TRUE(qel_write_zip(dir / "empty.zip", {}));
    qel_private_folder other;
    ASSERT_TRUE(qel_extract_show_entries((dir / "empty.zip").string(), {"qel_saved.qes"}, other, present, error))
        << error;
    EXPECT_EQ(present, (std::vector<bool>{false}));
}

}
