// The settings password: what the first line of "password.txt" accepts, and
// the check every settings dialog runs first, with the prompt answered by
// the test.
#include "dialogs/qel_password_protector.h"

#include "support/qel_test_fs.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {
class SettingsPassword : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display";
    }
    void TearDown() override
    {
        if (qel_test_toolkit_ready())
            qel_set_password_prompt(nullptr);
    }
    // The whole check with the prompt answered by `typed`; nullopt: the
    // prompt must not come.
    bool granted(std::optional<std::string> typed)
    {
        prompted_ = false;
        qel_set_password_prompt([this, typed](qel_password_protector& d) {
            prompted_ = true;
            EXPECT_EQ(d.GetTitle(), "Password needed");
            EXPECT_TRUE(d.entry->HasFlag(wxTE_PASSWORD));
            if (typed)
                d.set_entry(*typed);
        });
        const bool ok = qel_settings_password_granted();
        EXPECT_EQ(prompted_, typed.has_value());
        return ok;
    }

    qel_temp_dir dir_;
    qel_chdir_scope cwd_{dir_.path()};
    bool prompted_ = false;
};
}  // namespace

TEST_F(SettingsPassword, WithoutAFileEveryDialogOpensWithoutAPrompt)
{
    EXPECT_TRUE(granted(std::nullopt));
}

// The first line, byte for byte: every line end ends it, nothing is trimmed,
// letter case counts; an empty first line refuses everything.
TEST_F(SettingsPassword, OnlyTheWholeFirstLineIsAccepted)
{
    struct item {
        const char* file;
        const char* typed;
        bool granted;
    };
    const item cases[] = {
        {"secret", "secret", true},
        {"secret", "wrong", false},
        {"secret", "", false},
        {"secret", "Secret", false},
        {"two words", "two words", true},
        {"two words", "two", false},
        {" padded\t", " padded\t", true},
        {" padded\t", "padded", false},
        {"first\r\nsecond", "first", true},
        {"first\r\nsecond", "first\r\nsecond", false},
        {"first\rsecond", "first", true},
        {"first\nsecond", "first", true},
        {"first\nsecond", "second", false},
        {"", "", false},
        {"\nsecret", "secret", false},
        {"\nsecret", "", false},
    };
    for (const item& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.file << "\" typed \"" << c.typed << '"');
        qel_write_text_file(dir_.path() / "password.txt", c.file);
        EXPECT_EQ(granted(std::string(c.typed)), c.granted);
    }
}

// A password file that cannot be read counts as a wrong password.
TEST_F(SettingsPassword, AnUnreadableFileRefuses)
{
    fs::create_directory(dir_.path() / "password.txt");
    EXPECT_FALSE(granted(std::string("")));
    EXPECT_FALSE(granted(std::string("anything")));
}

// Each check reads the file again: a password set or removed while the
// program runs counts for the next dialog.
TEST_F(SettingsPassword, TheFileIsReadAtEveryCheck)
{
    qel_password_protector dialog(nullptr, wxID_ANY, "ignored");
    dialog.set_entry("old");
    EXPECT_TRUE(dialog.check());
    qel_write_text_file(dir_.path() / "password.txt", "new");
    EXPECT_FALSE(dialog.check());
    dialog.set_entry("new");
    EXPECT_TRUE(dialog.check());
    fs::remove(dir_.path() / "password.txt");
    dialog.set_entry("");
    EXPECT_TRUE(dialog.check());
}
