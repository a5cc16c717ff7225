// The staging folders in the temporary folder: which ones a sweep takes for
// left behind (a killed program's, an old build's untouched for a day) and
// which it leaves (this program's, another running program's, an old
// build's in use, other users' folders, links, files and other names).
#include "core/qel_staging_folder.h"

#include "support/qel_test_fs.h"
#include "support/qel_test_holder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// A folder made as a build without the lock made it: plain mkdtemp.
std::string unlocked_folder(const fs::path& root, const std::string& prefix)
{
    std::string pattern = (root / (prefix + "XXXXXX")).string();
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

void touch_days_ago(const std::string& path, int days)
{
    const time_t then = time(nullptr) - days * 24 * 60 * 60;
    const timeval times[2] = {{then, 0}, {then, 0}};
    ::utimes(path.c_str(), times);
}
}

TEST(StagingFolder, ASweepRemovesOnlyTheFoldersLeftBehind)
{
    qel_temp_dir root;
    const fs::path r = root.path();
    // Owners that outlive the setup of their row. Each new staging folder
    // sweeps first, so the rows that make one come first and the killing
    // waits until every row is made.
    std::vector<std::unique_ptr<qel_staging_folder>> ours;
    std::vector<std::unique_ptr<qel_test_holder>> others;
    std::vector<qel_test_holder*> to_kill;
    const auto another_program = [&](const std::string& prefix) {
        // The child keeps its folder until it ends; a killed one never
        // removes it.
        others.push_back(std::make_unique<qel_test_holder>(
            [&] { return (new qel_staging_folder(prefix, r.string()))->path(); }));
        return others.back()->answer();
    };
    const auto killed_program = [&](const std::string& prefix) {
        const std::string path = another_program(prefix);
        to_kill.push_back(others.back().get());
        return path;
    };
    struct row {
        const char* what;
        std::function<std::string()> make;  // the folder's path
        bool removed;
    };
    const row rows[] = {
        {"this program's", [&] {
             ours.push_back(std::make_unique<qel_staging_folder>("qel_show.", r.string()));
             return ours.back()->path();
         }, false},
        {"another running program's", [&] { return another_program("qel_show."); }, false},
        {"a killed program's show folder", [&] { return killed_program("qel_show."); }, true},
        {"a killed program's effects folder", [&] { return killed_program("qel_effects_"); }, true},
        {"an old build's, in use", [&] { return unlocked_folder(r, "qel_show."); }, false},
        {"an old build's effects, in use", [&] { return unlocked_folder(r, "qel_effects_"); }, false},
        {"an old build's, untouched for two days", [&] {
             const std::string path = unlocked_folder(r, "qel_show.");
             touch_days_ago(path, 2);
             return path;
         }, true},
        {"another name", [&] {
             const std::string path = unlocked_folder(r, "qel_show.ab");  // eight random letters
             touch_days_ago(path, 2);
             return path;
         }, false},
        {"a file under a folder's name", [&] {
             qel_write_text_file(r / "qel_show.File01", "mine");
             touch_days_ago((r / "qel_show.File01").string(), 2);
             return (r / "qel_show.File01").string();
         }, false},
        {"a link to a folder left behind", [&] {
             const std::string target = unlocked_folder(r, "target.");
             touch_days_ago(target, 2);
             fs::create_directory_symlink(target, r / "qel_show.Link01");
             return (r / "qel_show.Link01").string();
         }, false},
    };
    std::vector<std::string> paths;
    for (const row& row : rows) {
        paths.push_back(row.make());
        ASSERT_FALSE(paths.back().empty()) << row.what;
        ASSERT_TRUE(fs::exists(fs::symlink_status(paths.back()))) << row.what;
    }
    for (qel_test_holder* h : to_kill)
        h->kill();
    int expected = 0;
    for (const row& row : rows)
        expected += row.removed ? 1 : 0;

    EXPECT_EQ(qel_remove_stale_staging_folders(r.string()), expected);
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(fs::exists(fs::symlink_status(paths[i])), !rows[i].removed) << rows[i].what;
    // What the link points at is no business of the sweep.
    EXPECT_EQ(fs::read_symlink(r / "qel_show.Link01").filename().string().rfind("target.", 0), 0u);
    EXPECT_TRUE(fs::exists(r / "qel_show.Link01"));
    // This program's folder is still its own to use.
    qel_write_text_file(fs::path(ours[0]->path()) / "member", "x");
    EXPECT_EQ(qel_read_text_file(fs::path(ours[0]->path()) / "member"), "x");

    // Once the other program has gone too, its folder is left behind.
    others[0]->kill();
    EXPECT_EQ(qel_remove_stale_staging_folders(r.string()), 1);
    EXPECT_FALSE(fs::exists(paths[1]));
}

// Another user's folder left behind is not ours to remove (root only: a
// folder can be given away only by root).
TEST(StagingFolder, AnotherUsersFolderLeftBehindStays)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    qel_temp_dir root;
    qel_test_holder killed([&] { return (new qel_staging_folder("qel_show.", root.path().string()))->path(); });
    ASSERT_TRUE(killed.ok());
    killed.kill();
    ASSERT_EQ(::chown(killed.answer().c_str(), 65534, 65534), 0);
    EXPECT_EQ(qel_remove_stale_staging_folders(root.path().string()), 0);
    EXPECT_TRUE(fs::exists(killed.answer()));
}

// A staging folder is private, carries its owner's mark and goes with
// everything in it.
TEST(StagingFolder, IsPrivateAndGoesWithEverythingInIt)
{
    qel_temp_dir root;
    std::string path;
    {
        qel_staging_folder folder("qel_effects_", root.path().string());
        ASSERT_TRUE(folder.ok()) << folder.error();
        path = folder.path();
        EXPECT_EQ(fs::path(path).parent_path(), root.path());
        EXPECT_EQ(fs::path(path).filename().string().size(), std::string("qel_effects_").size() + 6);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        fs::create_directories(fs::path(path) / "sub");
        qel_write_text_file(fs::path(path) / "sub" / "picture.png", "x");
    }
    EXPECT_FALSE(fs::exists(path));
    // A temporary folder that is not there: no folder, and why.
    qel_staging_folder nowhere("qel_show.", (root.path() / "missing").string());
    EXPECT_FALSE(nowhere.ok());
    EXPECT_EQ(nowhere.error(), ENOENT);
}
