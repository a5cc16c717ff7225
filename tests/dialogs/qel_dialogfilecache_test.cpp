// The file cache settings: the default cache folder, the cache tree and its
// guarded deletion, the per-file settings list, and the handler's orders.
#include "dialogs/qel_dialogfilecache.h"

#include "core/qel_configstore.h"
#include "dialogs/qel_settings_dialogs.h"
#include "dialogs/qel_settings_protocol.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Creates missing parent folders first, since ofstream does not. The temporary stream closes at
// the end of its statement, so the file is complete on return.
void touch(const fs::path& p)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

// A file that cannot be opened gives an empty string. A search that expects to find nothing would
// pass on that too, so pair it with one that must find something.
std::string slurp(const std::string& file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// HOME pointed at a folder for the test's life.
class home_scope {
public:
    explicit home_scope(const std::string& home)
    {
        // Copied at once, because setenv may invalidate the pointer getenv returned. An unset HOME
        // leaves old_ empty, which the destructor tells apart from a HOME set to an empty text.
        if (const char* h = std::getenv("HOME"))
            old_ = h;
        setenv("HOME", home.c_str(), 1);
    }
    ~home_scope()
    {
        if (old_)
            setenv("HOME", old_->c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    std::optional<std::string> old_;
};

// Chunk files and one foreign file under a cache root, and a folder outside.
struct cache_fixture {
    // The plain files come first because touch() creates the folders the links are placed in. Link
    // targets are stored as given, so base should be absolute; a relative one would be resolved
    // from the link's own folder.
    explicit cache_fixture(const fs::path& base) : root(base / "cache"), outside(base / "outside")
    {
        touch(root / "clipA" / "0.qvc");
        touch(root / "clipA" / "1.qvc");
        touch(root / "clipB" / "0.qvc");
        touch(root / "clipB" / "notes.txt");
        touch(outside / "0.qvc");
        // Two ways out of the root: a linked folder, and below it a link whose name looks like a
        // chunk file. Deleting through either would hit outside/0.qvc.
        fs::create_directory_symlink(outside, root / "linked");
        fs::create_symlink(outside / "0.qvc", root / "clipB" / "link.qvc");
    }
    fs::path root, outside;
};

class FileCacheSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display";
        config_.emplace();
        frame_ = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(100, 100), wxSize(400, 300));
    }
    void TearDown() override
    {
        // The same test as in SetUp: TearDown runs after a skip too, and frame_ is still null
        // then.
        if (!qel_test_toolkit_ready())
            return;
        // The runner and the picker outlive the test that set them and hold references to its
        // locals, so both are cleared before another test can reach them.
        qel_set_modal_runner(nullptr);
        qel_dialogfilecache::set_folder_picker(nullptr);
        frame_->Destroy();
        // The fixture gives up its own reference before the loop releases those left over. In the
        // other order config_ would let go of a store whose count had already reached zero.
        config_.reset();
        while (qel_configstore::use_count() > 0)
            qel_configstore::release();
    }
    qel_configstore& config() { return **config_; }
    std::string raw(const std::string& path, const std::string& key)
    {
        // The attribute text belongs to this local copy of the element, so it is returned as a
        // std::string and not as a pointer. "(missing)" keeps an absent key apart from one stored
        // empty.
        const TiXmlElement e = config().get_element(path);
        const char* v = e.Attribute(key.c_str());
        return v ? v : "(missing)";
    }
    // Opens the dialog the way the program does, but with a modal runner that works it through act
    // and returns code as the button that closed it. The flag ran catches a dialog that never
    // opened, in which case the checks inside act would silently be skipped.
    void run(const std::function<void(qel_dialogfilecache&)>& act, int code)
    {
        bool ran = false;
        qel_set_modal_runner([&](wxDialog& d) {
            ran = true;
            auto* f = dynamic_cast<qel_dialogfilecache*>(&d);
            // EXPECT and not ASSERT, because this lambda returns a value and ASSERT needs a void
            // function. The null check below then keeps act from being called.
            EXPECT_NE(f, nullptr);
            if (f && act)
                act(*f);
            return code;
        });
        qel_show_settings_dialog(frame_, "Filecache");
        EXPECT_TRUE(ran);
    }
    static void choose_mode(qel_dialogfilecache& d, int mode)
    {
        // SetSelection changes the radio box without sending an event, so the event a user's click
        // would cause is sent by hand.
        d.mode->SetSelection(mode);
        wxCommandEvent e(wxEVT_RADIOBOX, qel_dialogfilecache::id_mode);
        e.SetInt(mode);
        d.GetEventHandler()->ProcessEvent(e);
    }
    static void press(qel_dialogfilecache& d, int id)
    {
        wxCommandEvent e(wxEVT_BUTTON, id);
        d.GetEventHandler()->ProcessEvent(e);
    }
    // The tree's labels: each folder with its files below, as "folder:
    // file file".
    static std::vector<std::string> tree_lines(qel_dialogfilecache& d)
    {
        std::vector<std::string> out;
        wxTreeCtrl* t = d.tree;
        // The walk over the folders and the one over their files each need their own cookie;
        // sharing one would lose the outer position.
        wxTreeItemIdValue c1, c2;
        for (wxTreeItemId f = t->GetFirstChild(t->GetRootItem(), c1); f.IsOk(); f = t->GetNextChild(t->GetRootItem(), c1)) {
            std::string line = fs::path(t->GetItemText(f).utf8_string()).filename().string() + ":";
            std::vector<std::string> files;
            for (wxTreeItemId x = t->GetFirstChild(f, c2); x.IsOk(); x = t->GetNextChild(f, c2))
                files.push_back(fs::path(t->GetItemText(x).utf8_string()).filename().string());
            // Files and folders are sorted because a directory listing has no fixed order.
            std::sort(files.begin(), files.end());
            for (const std::string& name : files)
                line += " " + name;
            out.push_back(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    qel_temp_dir dir_;
    qel_chdir_scope cwd_{dir_.path()};
    // Set while the fixture is built, so HOME already points into the temporary folder when SetUp
    // opens the store.
    home_scope home_{(dir_.path() / "home").string()};
    std::optional<qel_configref> config_;
    wxFrame* frame_ = nullptr;
};
}  // namespace

// Opening on an empty store writes the normalised default folder and the
// mode to the file on disk, even when cancelled; OK then stores the mode.
TEST_F(FileCacheSettings, FirstOpeningWritesTheDefaultsToDisk)
{
    const std::string expected = (dir_.path() / "home").string() + "/Library/Application Support/Qelvaroth/cache/";
    EXPECT_EQ(qel_dialogfilecache::default_cache_path(), expected);
    run(
        [&](qel_dialogfilecache& d) {
            EXPECT_EQ(d.GetTitle(), "Cache and File Settings");
            EXPECT_EQ(d.notebook->GetPageCount(), 3u);
            EXPECT_EQ(d.mode->GetSelection(), 2);
            EXPECT_EQ(d.folder->GetValue().utf8_string(), expected);
            // Read while the dialog is still open, which shows that opening writes the file and
            // not closing.
            const std::string on_disk = slurp(config().file_path());
            EXPECT_NE(on_disk.find("usecache=\"2\""), std::string::npos) << on_disk;
            EXPECT_NE(on_disk.find(expected), std::string::npos) << on_disk;
        },
        wxID_CANCEL);
    EXPECT_EQ(raw("/filecache/", "abspath"), expected);

    // Mode 0 is chosen but cancelled, so the stored mode stays at 2. The next run makes the same
    // choice with OK and stores 0.
    run([&](qel_dialogfilecache& d) { choose_mode(d, 0); }, wxID_CANCEL);
    EXPECT_EQ(raw("/filecache/", "usecache"), "2");
    run(
        [&](qel_dialogfilecache& d) {
            choose_mode(d, 0);
            EXPECT_EQ(d.folder->GetValue(), "");
            EXPECT_FALSE(d.folder->IsEnabled());
            EXPECT_FALSE(d.choose->IsEnabled());
        },
        wxID_OK);
    EXPECT_EQ(raw("/filecache/", "usecache"), "0");
}

// The relative mode shows the folder name the media engine uses; the field
// is shown only, so typed text is not stored. The chooser stores at once.
TEST_F(FileCacheSettings, FolderFieldAndChooser)
{
    config().set_string("/filecache/", "relpath", "mycache");
    const std::string picked = (dir_.path() / "picked").string();
    qel_dialogfilecache::set_folder_picker([&](const std::string& message, const std::string&) {
        EXPECT_EQ(message, "Select a new cache directory");
        return picked;
    });
    run(
        [&](qel_dialogfilecache& d) {
            choose_mode(d, 1);
            EXPECT_EQ(d.folder->GetValue(), "mycache");
            EXPECT_FALSE(d.choose->IsEnabled());
            // The chooser is disabled in mode 1, so the dialog goes back to mode 2 before the
            // button is pressed.
            choose_mode(d, 2);
            press(d, qel_dialogfilecache::id_choose);
            EXPECT_EQ(d.folder->GetValue().utf8_string(), picked + "/");
            // Typed after the chooser has stored its folder. The run is cancelled, yet the picked
            // folder stays stored and the typed one does not appear.
            d.folder->SetValue("/typed/elsewhere/");
        },
        wxID_CANCEL);
    EXPECT_EQ(raw("/filecache/", "abspath"), picked + "/");
    EXPECT_EQ(raw("/filecache/", "relative"), "(missing)");
    // The same typing closed with OK, which must not store the field either.
    run([&](qel_dialogfilecache& d) { d.folder->SetValue("/typed/elsewhere/"); }, wxID_OK);
    EXPECT_EQ(raw("/filecache/", "abspath"), picked + "/");
}

// A chosen folder is stored with one separator at its end: the root keeps
// its own. (The root comes last: a later opening would walk all of it.)
TEST_F(FileCacheSettings, AChosenFolderIsStoredWithOneSeparatorAtItsEnd)
{
    const std::string picked = (dir_.path() / "picked").string();
    // The three cases are no separator, one already there, and the root, where adding one
    // regardless would give "//".
    const std::pair<std::string, std::string> cases[] = {
        {picked, picked + "/"},
        {picked + "/", picked + "/"},
        {"/", "/"},
    };
    for (const auto& [chosen, stored] : cases) {
        SCOPED_TRACE(chosen);
        // The init capture makes a copy under the same name, since a structured binding cannot be
        // captured directly before C++20.
        qel_dialogfilecache::set_folder_picker([chosen = chosen](const std::string&, const std::string&) {
            return chosen;
        });
        run(
            [&, stored = stored](qel_dialogfilecache& d) {
                choose_mode(d, 2);
                press(d, qel_dialogfilecache::id_choose);
                EXPECT_EQ(d.folder->GetValue().utf8_string(), stored);
            },
            wxID_CANCEL);
        EXPECT_EQ(raw("/filecache/", "abspath"), stored);
    }
}

TEST_F(FileCacheSettings, TreeShowsCacheFoldersAndDeleteKeepsForeignFiles)
{
    const cache_fixture cache(dir_.path());
    config().set_string("/filecache/", "abspath", cache.root.string() + "/");
    run(
        [&](qel_dialogfilecache& d) {
            // The linked folder and notes.txt are absent, while link.qvc is listed by its name
            // although it is a link. Being listed does not mean it may be deleted, as the checks
            // after the run show.
            EXPECT_EQ(tree_lines(d), (std::vector<std::string>{"clipA: 0.qvc 1.qvc", "clipB: 0.qvc link.qvc"}));
            // Both folders selected, then "Delete".
            wxTreeItemIdValue c;
            const wxTreeItemId root = d.tree->GetRootItem();
            for (wxTreeItemId f = d.tree->GetFirstChild(root, c); f.IsOk(); f = d.tree->GetNextChild(root, c))
                d.tree->SelectItem(f);
            press(d, qel_dialogfilecache::id_delete);
            // The tree ends up empty although clipB is still on disk with the two entries that
            // were kept.
            EXPECT_TRUE(tree_lines(d).empty());
        },
        wxID_CANCEL);
    // clipA held nothing but chunks, so its folder goes as well.
    EXPECT_FALSE(fs::exists(cache.root / "clipA"));
    EXPECT_FALSE(fs::exists(cache.root / "clipB" / "0.qvc"));
    EXPECT_TRUE(fs::exists(cache.root / "clipB" / "notes.txt"));
    EXPECT_TRUE(fs::is_symlink(cache.root / "clipB" / "link.qvc"));
    EXPECT_TRUE(fs::exists(cache.outside / "0.qvc"));
}

// What one label may delete: only chunk files inside the root, never
// through a link, never with an empty or top root.
TEST(FileCacheDelete, LabelsAreCheckedAgainstTheRoot)
{
    qel_temp_dir dir;
    // The third number counts removed entries, folders included. "cache/clipB" gives 1: 0.qvc
    // goes, while notes.txt and link.qvc stay and so keep the folder. The label with ".." is
    // passed on unresolved, because joining paths does not normalise them.
    const struct {
        const char* root;  // relative to the fixture folder; "/" and "" as they are
        const char* label;
        int removed;
        const char* still_there;  // relative; "" none
    } cases[] = {
        {"cache", "cache/clipA", 3, ""},                   // two chunks and the folder
        {"cache", "cache/clipA/1.qvc", 1, "cache/clipA/0.qvc"},
        {"cache", "cache/clipB", 1, "cache/clipB/notes.txt"},
        {"cache", "cache/clipB/notes.txt", 0, "cache/clipB/notes.txt"},
        {"cache", "outside/0.qvc", 0, "outside/0.qvc"},
        {"cache", "cache/../outside", 0, "outside/0.qvc"},
        {"cache", "cache/linked", 0, "outside/0.qvc"},
        {"cache", "cache/linked/0.qvc", 0, "outside/0.qvc"},
        {"cache", "cache/clipB/link.qvc", 0, "outside/0.qvc"},
        {"/", "cache/clipA", 0, "cache/clipA/0.qvc"},
        {"", "cache/clipA", 0, "cache/clipA/0.qvc"},
        {"cache", "", 0, "cache/clipA/0.qvc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " | " + c.label);
        const fs::path base = dir.path() / "case";
        // Every case starts from a fresh tree, as the ones before it delete files. remove_all
        // removes links themselves and does not follow them.
        fs::remove_all(base);
        const cache_fixture cache(base);
        // "/" and "" must reach the function as they are. Joined to base, the empty one would turn
        // into an ordinary folder; the empty label below is kept for the same reason.
        const std::string root =
            std::string(c.root) == "/" || !*c.root ? std::string(c.root) : (base / c.root).string();
        const std::string label = *c.label ? (base / c.label).string() : std::string();
        EXPECT_EQ(qel_delete_cache_entry(root, label), c.removed);
        if (*c.still_there) {
            EXPECT_TRUE(fs::exists(base / c.still_there));
        }
        // Whatever the label, the cache root itself has to survive.
        EXPECT_TRUE(fs::exists(base / "cache"));
    }
}

// Deleting rows removes their settings and saves the file; a row without a
// file name removes nothing else.
TEST_F(FileCacheSettings, DeletingFileSettings)
{
    const char* const files[] = {"/media/a.avi", "/media/b.avi", "/media/c.avi", ""};
    for (const char* f : files) {
        // The entry without a file name needs a key of its own, as an empty one would leave an
        // empty step in the store's path.
        std::string key = *f ? f : "";
        if (!key.empty())
            qel_configstore::make_key(key);
        else
            key = "blank";
        config().set_string(std::string("/media/mediafilesettings/") + key + "/", "filename", f);
        config().set_string(std::string("/media/mediafilesettings/") + key + "/", "internal_externalcodec", "internal");
    }
    run(
        [&](qel_dialogfilecache& d) {
            // Later lines use fixed row numbers, so a wrong count ends this lambda here.
            ASSERT_EQ(d.file_list->GetItemCount(), 4);
            // a.avi, c.avi and the blank row.
            for (long row : {0L, 2L, 3L})
                d.file_list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
            press(d, qel_dialogfilecache::id_delete_settings);
            // Three of four rows were selected but two remain: a.avi and c.avi are gone, b.avi was
            // not selected, and the blank row stays despite its selection.
            ASSERT_EQ(d.file_list->GetItemCount(), 2);
            EXPECT_EQ(d.file_list->GetItemText(0, 0), "/media/b.avi");
            EXPECT_EQ(d.file_list->GetItemText(1, 1), "internal");
        },
        wxID_CANCEL);
    // The run was cancelled, so the file on disk can have changed only through the delete button
    // itself. Finding b.avi also shows that the file was really read.
    const std::string on_disk = slurp(config().file_path());
    EXPECT_EQ(on_disk.find("/media/a.avi"), std::string::npos);
    EXPECT_NE(on_disk.find("/media/b.avi"), std::string::npos);
    EXPECT_EQ(on_disk.find("/media/c.avi"), std::string::npos);
}
