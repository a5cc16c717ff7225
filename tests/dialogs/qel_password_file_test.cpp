// The settings password file without a screen: what a first line accepts,
// how a password kept in the clear becomes a record, what setting a new one
// asks and writes, and how soon a refused attempt may be followed by the next.
#include "dialogs/qel_password_file.h"

#include "support/qel_test_fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
class PasswordFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qel_password_file::library_ready());
        file_.set_clock([this] { return now_; });
        file_.set_report([this](const std::string& text) { reports_.push_back(text); });
    }
    fs::path path() const { return dir_.path() / "password.txt"; }
    void put(const std::string& text) { qel_write_text_file(path(), text); }
    std::string content() const { return qel_read_text_file(path()); }
    // An attempt well after any earlier refusal.
    bool later(const std::string& typed)
    {
        now_ += 10;
        return file_.accepts(typed);
    }
    // The prompts answer in turn; each asked (message, caption, filled in) is kept.
    qel_password_file::ask answers(std::deque<std::optional<std::string>> given)
    {
        return [this, given](const std::string& message, const std::string& caption,
                             const std::string& filled) mutable -> std::optional<std::string> {
            asked_.push_back(message + "|" + caption + "|" + filled);
            if (given.empty()) {
                ADD_FAILURE() << "asked once more: " << message;
                return std::nullopt;
            }
            std::optional<std::string> answer = given.front();
            given.pop_front();
            return answer;
        };
    }
    qel_password_file::tell said()
    {
        return [this](const std::string& text) { said_.push_back(text); };
    }

    qel_temp_dir dir_;
    qel_password_file file_{dir_.path().string()};
    double now_ = 1000;
    std::vector<std::string> reports_;
    std::vector<std::string> asked_;
    std::vector<std::string> said_;
};

bool is_record(const std::string& text)
{
    return text.rfind(qel_password_file::record_prefix, 0) == 0 && text.find('\n') == std::string::npos &&
           text.find('\r') == std::string::npos;
}
}  // namespace

TEST_F(PasswordFile, NoFilePassesEverything)
{
    EXPECT_FALSE(file_.guarded());
    EXPECT_TRUE(later(""));
    EXPECT_TRUE(later("anything"));
    EXPECT_FALSE(fs::exists(path()));
}

// The old clear form: the whole first line, every line end ends it, nothing
// is trimmed, letter case counts. Each file is read clear once and becomes
// a record at that read; the record then accepts exactly the same texts.
TEST_F(PasswordFile, AClearFirstLineIsCheckedAndBecomesItsRecord)
{
    struct item {
        const char* file;
        const char* typed;
        bool accepted;
    };
    const item cases[] = {
        {"secret", "secret", true},
        {"secret", "Secret", false},
        {"two words", "two", false},
        {" padded\t", " padded\t", true},
        {" padded\t", "padded", false},
        {"first\r\nsecond", "first", true},
        {"first\r\nsecond", "first\r\nsecond", false},
        {"first\rsecond", "first", true},
        {"first\nsecond", "second", false},
    };
    for (const item& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.file << "\" typed \"" << c.typed << '"');
        put(c.file);
        EXPECT_EQ(later(c.typed), c.accepted);
        const std::string now = content();
        EXPECT_TRUE(is_record(now)) << now;
        // Nothing of the old text is left, later lines included.
        EXPECT_EQ(now.find(c.file), std::string::npos);
        EXPECT_EQ(now.find("second"), std::string::npos);
        EXPECT_EQ(fs::status(path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(later(c.typed), c.accepted);
        const std::string line = std::string(c.file).substr(0, std::string(c.file).find_first_of("\r\n"));
        EXPECT_TRUE(later(line));
        EXPECT_EQ(content(), now) << "a record is kept as it is";
    }
    EXPECT_TRUE(reports_.empty());
}

// The prompt's first check comes with an empty entry: it migrates the file
// but is not counted as a refusal, so the operator's answer is looked at.
TEST_F(PasswordFile, TheFirstEmptyCheckMigratesWithoutCountingAsAFailure)
{
    put("se cret");
    EXPECT_FALSE(file_.accepts(""));
    EXPECT_TRUE(is_record(content()));
    now_ += 0.1;
    EXPECT_TRUE(file_.accepts("se cret"));
}

TEST_F(PasswordFile, AnEmptyFirstLineRefusesEverythingAndSaysSoOnce)
{
    for (const char* text : {"", "\nsecret", "\r\nsecret"}) {
        SCOPED_TRACE(testing::Message() << '"' << text << '"');
        reports_.clear();
        file_ = qel_password_file(dir_.path().string());
        file_.set_clock([this] { return now_; });
        file_.set_report([this](const std::string& t) { reports_.push_back(t); });
        put(text);
        EXPECT_FALSE(later(""));
        EXPECT_FALSE(later("secret"));
        EXPECT_FALSE(later(text));
        ASSERT_EQ(reports_.size(), 1u);
        EXPECT_NE(reports_[0].find("remove"), std::string::npos) << reports_[0];
        EXPECT_EQ(content(), text) << "left as it is";
    }
}

TEST_F(PasswordFile, WhatCannotBeReadOrUsedRefuses)
{
    fs::create_directory(path());
    EXPECT_TRUE(file_.guarded());
    EXPECT_FALSE(later(""));
    EXPECT_FALSE(later("password.txt"));
    fs::remove(path());
    // Damaged records, one too long for the library, and one that would have
    // the library spend what its writer chose (4 GiB, 1000 passes): none is
    // handed to it.
    const std::string salt(22, 'A');
    const std::string hash(43, 'B');
    const std::string lines[] = {
        "qelpw1:$argon2id$v=19$broken",
        "qelpw1:" + std::string(300, 'a'),
        "qelpw1:$argon2id$v=19$m=4194304,t=1000,p=1$" + salt + "$" + hash,
        "qelpw1:$argon2i$v=19$m=65536,t=2,p=1$" + salt + "$" + hash,
        "qelpw1:$argon2id$v=19$m=65536,t=2,p=1$" + salt + "$" + hash + "=",
        "qelpw1:$argon2id$v=19$m=65536,t=2,p=1$" + salt + "!" + hash,
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(qel_password_file::kind_of(line), qel_password_file::line_kind::bad_record);
        put(line);
        EXPECT_FALSE(later("broken"));
        EXPECT_FALSE(later(line));
    }
    EXPECT_EQ(reports_.size(), 1u);
    const std::string good = "qelpw1:$argon2id$v=19$m=65536,t=2,p=1$" + salt + "$" + hash;
    EXPECT_EQ(qel_password_file::kind_of(good), qel_password_file::line_kind::record);
    EXPECT_EQ(qel_password_file::kind_of(qel_password_file::make_record("x")), qel_password_file::line_kind::record);
}

// A clear password in a folder the program may not write: still checked by
// its text, said once, and the file left as it is. Root writes anywhere, so
// as root the checks run in a child process that is nobody.
TEST_F(PasswordFile, AFileThatCannotBeRewrittenIsStillCheckedAndSaidOnce)
{
    put("secret\nmore");
    fs::permissions(path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir_.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const auto checks = [this] {
        int bits = 0;
        bits |= later("secret") ? 1 : 0;
        bits |= later("more") ? 0 : 2;
        bits |= later("secret") ? 4 : 0;
        bits |= reports_.size() == 1 && reports_[0].find("clear") != std::string::npos ? 8 : 0;
        return bits;
    };
    int bits = 0;
    if (::geteuid() != 0) {
        bits = checks();
    } else {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const bool nobody = ::setgid(65534) == 0 && ::setuid(65534) == 0;
            ::_exit(nobody ? checks() : 64);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        bits = WEXITSTATUS(status);
        ASSERT_NE(bits, 64) << "could not become nobody";
    }
    fs::permissions(dir_.path(), fs::perms::owner_all);
    EXPECT_EQ(bits, 15);
    EXPECT_EQ(content(), "secret\nmore");
}

// After a refusal the next attempt within a second is refused unchecked,
// the right password included; the output is never held up meanwhile.
TEST_F(PasswordFile, ARefusalHoldsOffTheNextAttemptForASecond)
{
    put("secret");
    EXPECT_FALSE(later("wrong"));
    now_ += 0.5;
    EXPECT_FALSE(file_.accepts("secret"));
    now_ += 0.6;
    EXPECT_TRUE(file_.accepts("secret"));
    // An empty entry is no attempt.
    EXPECT_FALSE(later("wrong"));
    now_ += 1.0;
    EXPECT_FALSE(file_.accepts(""));
    EXPECT_TRUE(file_.accepts("secret"));
}

// A password file that is a link, naming its target by a full or a relative
// path: the target loses the clear text and the link stays; nothing is left
// beside either. A new password set through the link goes there too.
TEST_F(PasswordFile, ALinkedFileHasItsTargetRewrittenAndStaysALink)
{
    const fs::path kept = dir_.path() / "kept";
    fs::create_directory(kept);
    const fs::path target = kept / "real.txt";
    for (const fs::path& link_to : {target, fs::path("kept") / "real.txt"}) {
        SCOPED_TRACE(link_to.string());
        fs::remove(path());
        qel_write_text_file(target, "secret\nmore");
        fs::create_symlink(link_to, path());
        EXPECT_TRUE(later("secret"));
        EXPECT_TRUE(fs::is_symlink(path()));
        EXPECT_EQ(fs::read_symlink(path()), link_to);
        const std::string text = qel_read_text_file(target);
        EXPECT_TRUE(is_record(text)) << text;
        EXPECT_EQ(text.find("secret"), std::string::npos);
        EXPECT_EQ(text.find("more"), std::string::npos);
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_TRUE(later("secret"));
        EXPECT_FALSE(later("more"));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
        EXPECT_EQ(std::distance(fs::directory_iterator(kept), fs::directory_iterator()), 1);
    }
    EXPECT_TRUE(file_.change(answers({"new one", "new one"}), said(), "wuq"));
    EXPECT_TRUE(fs::is_symlink(path()));
    EXPECT_TRUE(later("new one"));
    EXPECT_FALSE(later("secret"));
    EXPECT_TRUE(reports_.empty());
}

TEST_F(PasswordFile, SettingAPasswordAsksTwiceAndWritesOnlyItsRecord)
{
    EXPECT_TRUE(file_.change(answers({"a b ", "a b "}), said(), "wuq"));
    ASSERT_EQ(asked_.size(), 2u);
    EXPECT_EQ(asked_[0], "Enter password\n( Empty line removes password protection )|Enter password|wuq");
    EXPECT_EQ(asked_[1], "Repeat password|Repeat password|");
    const std::string record = content();
    EXPECT_TRUE(is_record(record)) << record;
    EXPECT_EQ(record.find("a b"), std::string::npos);
    EXPECT_EQ(fs::status(path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(later("a b "));
    EXPECT_FALSE(later("a b"));
    EXPECT_FALSE(later("A b "));
    EXPECT_TRUE(said_.empty());
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

// Cancel at either prompt, or two different texts, leave the password as it
// was; only an empty first answer removes the file.
TEST_F(PasswordFile, OnlyAnEmptyAnswerRemovesThePassword)
{
    put("old");
    later("");  // now a record
    const std::string before = content();
    struct item {
        std::deque<std::optional<std::string>> answers;
        bool says;
    };
    const item unchanged[] = {
        {{std::nullopt}, false},
        {{"new", std::nullopt}, false},
        {{"new", "New"}, true},
    };
    for (const item& c : unchanged) {
        said_.clear();
        EXPECT_FALSE(file_.change(answers(c.answers), said(), "wuq"));
        EXPECT_EQ(content(), before);
        EXPECT_EQ(said_.size(), c.says ? 1u : 0u);
    }
    EXPECT_TRUE(later("old"));
    asked_.clear();
    said_.clear();
    EXPECT_FALSE(file_.change(answers({""}), said(), "wuq"));
    EXPECT_EQ(asked_.size(), 1u);
    EXPECT_FALSE(fs::exists(path()));
    EXPECT_TRUE(later("anything"));
    // Removing what is not there is no error.
    EXPECT_FALSE(file_.change(answers({""}), said(), "wuq"));
    EXPECT_TRUE(said_.empty());
}
