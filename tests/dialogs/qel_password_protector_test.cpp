// The settings password: what the first line of "password.txt" accepts, and
// the check every settings dialog runs first, with the prompt answered by
// the test.
#include "dialogs/qel_password_protector.h"

#include "core/qel_configstore.h"
#include "core/qel_messagebox.h"
#include "dialogs/qel_password_file.h"

#include "support/qel_test_fs.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <optional>
#include <vector>
#include <string>

namespace fs = std::filesystem;

namespace {
class SettingsPassword : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display";
        // Every attempt a good while after the one before.
        qel_settings_password().set_clock([t = 0.0]() mutable { return t += 10; });
    }
    void TearDown() override
    {
        if (!qel_test_toolkit_ready())
            return;
        qel_set_password_prompt(nullptr);
        qel_set_password_asker(nullptr);
        qel_set_question_function(nullptr);
        qel_settings_password().set_clock(nullptr);
        while (qel_configstore::use_count() > 0)
            qel_configstore::release();
    }
    // The whole check with the prompt answered by `typed` and closed with
    // `close`; nullopt: the prompt must not come.
    bool granted(std::optional<std::string> typed, int close = wxID_OK)
    {
        prompted_ = false;
        qel_set_password_prompt([this, typed, close](qel_password_protector& d) {
            prompted_ = true;
            EXPECT_EQ(d.GetTitle(), "Password needed");
            EXPECT_TRUE(d.entry->HasFlag(wxTE_PASSWORD));
            if (typed)
                d.set_entry(*typed);
            return close;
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

// Only OK lets the right password through: Cancel and the close box (which
// the toolkit answers like Cancel) keep the dialog closed.
TEST_F(SettingsPassword, TheRightPasswordWithCancelRefuses)
{
    qel_write_text_file(dir_.path() / "password.txt", "secret");
    EXPECT_FALSE(granted(std::string("secret"), wxID_CANCEL));
    EXPECT_FALSE(granted(std::string("secret"), wxID_NONE));
    EXPECT_TRUE(granted(std::string("secret"), wxID_OK));
}

// An entry made within a second of a refusal is not judged: the operator is
// told to wait and is asked again with the entry kept; only then does it
// count, right or wrong.
TEST_F(SettingsPassword, TooSoonAfterARefusalSaysWaitAndAsksAgain)
{
    double now = 100;
    qel_settings_password().set_clock([&now] { return now; });
    qel_write_text_file(dir_.path() / "password.txt", "secret");
    std::vector<std::string> told;
    qel_set_question_function([&](const std::string& message, const std::string&, long style) {
        EXPECT_EQ(style, wxOK);
        told.push_back(message);
        now += 1;  // the operator reads it, then presses OK again
        return int(wxID_OK);
    });
    for (const auto& [typed, opens] : {std::pair{"secret", true}, {"secrets", false}}) {
        SCOPED_TRACE(typed);
        now += 10;
        EXPECT_FALSE(granted(std::string("wrong")));
        now += 0.5;
        told.clear();
        std::vector<std::string> entries;
        qel_set_password_prompt([&, typed = std::string(typed)](qel_password_protector& d) {
            if (entries.empty())
                d.set_entry(typed);
            entries.push_back(d.entry->GetValue().utf8_string());
            return int(wxID_OK);
        });
        EXPECT_EQ(qel_settings_password_granted(), opens);
        EXPECT_EQ(entries, (std::vector<std::string>{typed, typed}));
        EXPECT_EQ(told, std::vector<std::string>{"Please wait a second before trying again."});
    }
}

// "Set password" asks twice, the first prompt filled in from the settings;
// a mismatch is said in the program's message box and changes nothing.
TEST_F(SettingsPassword, SetPasswordAsksTwiceFilledInFromTheSettings)
{
    qel_configref config;
    config->set_string("/stability/", "password_prefill", "fill me");
    std::vector<std::string> asked;
    std::vector<std::string> answers = {"new one", "new one", "next", "Next"};
    qel_set_password_asker([&](const std::string& message, const std::string&, const std::string& filled) {
        asked.push_back(message + "|" + filled);
        std::optional<std::string> answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });
    std::vector<std::string> told;
    qel_set_question_function([&](const std::string& message, const std::string&, long style) {
        EXPECT_EQ(style, wxOK);
        told.push_back(message);
        return wxID_OK;
    });
    EXPECT_TRUE(qel_password_protector::set_password());
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "Enter password\n( Empty line removes password protection )|fill me");
    EXPECT_EQ(asked[1], "Repeat password|");
    EXPECT_TRUE(told.empty());
    EXPECT_FALSE(qel_password_protector::set_password());
    EXPECT_EQ(told.size(), 1u);
    EXPECT_FALSE(granted(std::string("next")));
    EXPECT_TRUE(granted(std::string("new one")));
}

// Unless the settings name a text, the first prompt comes empty, so an
// empty line (removing the password) is OK pressed at once.
TEST_F(SettingsPassword, ThePrefillStartsEmptyAndAnEmptyLineRemovesThePassword)
{
    qel_write_text_file("password.txt", "secret");
    std::vector<std::string> filled;
    qel_set_password_asker([&](const std::string&, const std::string&, const std::string& f) {
        filled.push_back(f);
        return std::optional<std::string>(f);  // OK, the field as it came
    });
    std::vector<std::string> told;
    qel_set_question_function([&](const std::string& message, const std::string&, long) {
        told.push_back(message);
        return wxID_OK;
    });
    EXPECT_FALSE(qel_password_protector::set_password());
    EXPECT_EQ(filled, std::vector<std::string>{""});
    EXPECT_TRUE(told.empty());
    EXPECT_FALSE(std::filesystem::exists("password.txt"));
}
