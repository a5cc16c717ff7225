/*
 * Checks the XML helpers: number text that ignores the locale, saves that put a file in place
 * whole, conversion to UTF-8, element names, load results and the nesting limit. The save and load
 * tests share a fixture that makes a temporary folder for each test. They put raw bytes there,
 * call the helper, then compare contents, modes and the folder's list of names, so a leftover
 * temporary file shows up as an extra name. Several tests change state of the whole process, such
 * as the locale, the umask, the file size limit or a signal handler, and put it back afterwards so
 * that later tests start clean. Results are often compared with TinyXML's own save, load or parse
 * of the same data.
 */
#include "support/qel_test_fs.h"
#include "support/qel_test_locale.h"
#include "support/qel_test_probe.h"
#include "support/qel_test_size_limit.h"
#include "support/qel_test_xml_tree.h"
#include "core/qel_xml.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A numpunct facet that behaves like a comma-decimal locale, so locale
// independence can be checked on any machine.
struct comma_numpunct : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The string holds one byte of value 3, not the digit: digits are grouped by threes, so 1234.5
    // prints as 1.234,5.
    std::string do_grouping() const override { return "\3"; }
};

// std::locale::global() installs the new locale and returns the one before, so the constructor
// does both in one step. The destructor puts the old one back even when a failed ASSERT leaves the
// test early.
class ScopedGlobalLocale
{
public:
    explicit ScopedGlobalLocale(const std::locale& loc) : old(std::locale::global(loc)) {}
    ~ScopedGlobalLocale() { std::locale::global(old); }

private:
    std::locale old;
};

// Switches LC_NUMERIC to an installed comma-decimal locale; empty when none.
class ScopedCommaCLocale
{
public:
    ScopedCommaCLocale()
    {
        // With a null name setlocale() only asks. The text it returns may be overwritten by a
        // later setlocale() call, so it is copied before the loop below makes one.
        old = std::setlocale(LC_NUMERIC, nullptr);
        std::string dir = qel_comma_locale_dir();
        if (!dir.empty())
            setenv("LOCPATH", dir.c_str(), 1);
        // setlocale() returns null for a locale that is not installed and changes nothing, so the
        // names are tried in turn and the first one accepted stays in force. If none is, `active`
        // stays empty and the test must skip itself.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8",
                                 "nl_NL.UTF-8", "it_IT.UTF-8", "ru_RU.UTF-8"}) {
            if (std::setlocale(LC_NUMERIC, name)) {
                active = name;
                return;
            }
        }
    }
    ~ScopedCommaCLocale() { std::setlocale(LC_NUMERIC, old.c_str()); }
    std::string active;

private:
    std::string old;
};

std::string slurp(const std::string& path)
{
    return qel_read_text_file(path);
}

void spit(const std::string& path, const std::string& text)
{
    qel_write_text_file(path, text);
}

// Gives the bare names directly in the folder, without going into subfolders. A set makes the
// comparison independent of the order in which the directory lists them, and dot files are
// included.
std::set<std::string> entries_of(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A document with every kind of node the printer treats differently.
void fill_sample(TiXmlDocument& doc)
{
    // LinkEndChild() takes ownership of the node it is given, so nothing here is deleted by hand;
    // the document frees the whole tree.
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "no"));
    doc.LinkEndChild(new TiXmlComment(" settings "));
    TiXmlElement* root = new TiXmlElement("root");
    doc.LinkEndChild(root);
    // Quotes, an ampersand and angle brackets must be escaped on saving and come back unchanged on
    // loading.
    root->SetAttribute("quote", "a \"b\" & <c>");
    TiXmlElement* child = new TiXmlElement("child");
    root->LinkEndChild(child);
    // TinyXML prints an element whose only child is text on one line, one with child elements over
    // several lines, and one without children as a closed tag. `child`, `nested` and `leaf` cover
    // the three.
    child->LinkEndChild(new TiXmlText("text & more"));
    TiXmlElement* nested = new TiXmlElement("nested");
    root->LinkEndChild(nested);
    nested->LinkEndChild(new TiXmlElement("leaf"));
    nested->LinkEndChild(new TiXmlElement("leaf"));
}

class QelSaveDocumentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp() writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/qel_xml_test_XXXXXX";
        // A fatal failure in SetUp() keeps the test body from running, so no test works with an
        // empty `folder`.
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code form does not throw for a file system error, so trouble in cleaning up
        // does not fail a test that passed.
        fs::remove_all(folder, ec);
    }
    std::string folder;
};

} // namespace

TEST(QelFormatDouble, FormatsLikePercentGInTheCLocale)
{
    struct Case { double value; const char* text; };
    // %g keeps six significant digits, drops trailing zeros and turns to an exponent below 1e-4 or
    // when the exponent reaches 6. So 100000 (exponent 5) stays plain, 1234567 becomes 1.23457e+06
    // and 0.00001 becomes 1e-05.
    const Case cases[] = {
        {0.5, "0.5"},          {1.0, "1"},           {-0.25, "-0.25"},
        {0.123456789, "0.123457"}, {1234567, "1.23457e+06"}, {0.00001, "1e-05"},
        {0.0, "0"},            {100000, "100000"},   {1e300, "1e+300"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qel_format_double(c.value), c.text) << "value " << c.value;
}

TEST(QelFormatDouble, IgnoresTheGlobalCppLocale)
{
    // The new locale takes over the facet and deletes it with its last copy, so the bare `new`
    // needs no matching delete.
    ScopedGlobalLocale comma(std::locale(std::locale::classic(), new comma_numpunct));
    // Confirms the locale really would change an ordinary stream.
    std::ostringstream plain;
    plain << 1234.5;
    ASSERT_EQ(plain.str(), "1.234,5");

    EXPECT_EQ(qel_format_double(1234.5), "1234.5");
    EXPECT_EQ(qel_format_double(0.5), "0.5");
    EXPECT_EQ(qel_format_double(1234567), "1.23457e+06");
}

TEST(QelFormatDouble, IgnoresTheCNumericLocale)
{
    ScopedCommaCLocale comma;
    if (comma.active.empty())
        GTEST_SKIP() << "no comma-decimal C locale installed";
    char buf[32];
    // Proves that the C locale in force really prints a comma; without that the checks below would
    // pass for any formatter.
    std::snprintf(buf, sizeof buf, "%g", 0.5);
    ASSERT_STREQ(buf, "0,5");

    EXPECT_EQ(qel_format_double(0.5), "0.5");
    TiXmlElement e("e");
    // Writer and reader both run under the comma locale. If they disagreed on the decimal sign,
    // 2.25 would come back as 2. The value is exact in binary, so plain equality is enough.
    writeDoubleAttribute(&e, "v", 2.25);
    double back = 0;
    readDoubleAttribute(&e, "v", &back);
    EXPECT_EQ(back, 2.25);
}

TEST(QelReadDoubleAttribute, ReadsTheLeadingNumber)
{
    // A start value that none of the texts yields, so an output left alone can be told from one
    // set to 0.
    const double untouched = 42.0;
    struct Case { const char* text; double expected; };
    // Empty or blank text leaves the output alone, while text without a leading number sets it to
    // 0. An exponent without digits is given back, so "1.5e+" reads as 1.5. Hexadecimal, "nan" and
    // "inf" are not taken as such: "0x10" stops at the x and gives 0. Too small a value gives 0
    // and too large a one infinity, judged on the whole number: the last case has a tiny mantissa
    // but still ends above the largest double, about 1.8e308.
    const Case cases[] = {
        {"1.5abc", 1.5},   {"abc", 0.0},        {"", untouched},   {"   ", untouched},
        {" 2.5", 2.5},     {"\t\n7", 7.0},      {"1e", 1.0},       {"1.5e+", 1.5},
        {"1e3x", 1000.0},  {"2E-2", 0.02},      {"1,5", 1.0},      {"-0.25", -0.25},
        {"+3", 3.0},       {".5", 0.5},         {"5.", 5.0},       {"-", 0.0},
        {".", 0.0},        {"e5", 0.0},         {"- 1", 0.0},      {"nan", 0.0},
        {"inf", 0.0},      {"0x10", 0.0},       {"1e-999", 0.0},   {"-1e999", -HUGE_VAL},
        {"0.000000000000000000001e330", HUGE_VAL},
    };
    for (const Case& c : cases) {
        TiXmlElement e("e");
        e.SetAttribute("v", c.text);
        double out = untouched;
        // The attribute's text comes back even where no number could be read, so a null return
        // means that the attribute is missing and nothing else.
        const char* text = readDoubleAttribute(&e, "v", &out);
        ASSERT_NE(text, nullptr) << "text \"" << c.text << "\"";
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(out, c.expected) << "text \"" << c.text << "\"";
    }
}

TEST(QelReadDoubleAttribute, MissingAttributeAndNullOutput)
{
    TiXmlElement e("e");
    e.SetAttribute("present", "3.5");

    // Starts at 42 to show that a missing attribute sets the output to 0, unlike an attribute with
    // empty text, which leaves it alone.
    double out = 42.0;
    EXPECT_EQ(readDoubleAttribute(&e, "missing", &out), nullptr);
    EXPECT_EQ(out, 0.0);

    // The output pointer may be null. The call then only tells whether the attribute is there and
    // what it holds.
    EXPECT_EQ(readDoubleAttribute(&e, "missing", nullptr), nullptr);
    EXPECT_STREQ(readDoubleAttribute(&e, "present", nullptr), "3.5");
}

TEST(QelReadDoubleAttribute, IgnoresTheGlobalCppLocale)
{
    ScopedGlobalLocale comma(std::locale(std::locale::classic(), new comma_numpunct));
    TiXmlElement e("e");
    e.SetAttribute("dot", "1.75");
    e.SetAttribute("comma", "1,75");
    double dot = 0, comma_value = 0;
    readDoubleAttribute(&e, "dot", &dot);
    // The comma ends the number even though the global locale has it as its decimal sign: "1,75"
    // gives 1, not 1.75.
    readDoubleAttribute(&e, "comma", &comma_value);
    EXPECT_EQ(dot, 1.75);
    EXPECT_EQ(comma_value, 1.0);
}

TEST(QelWriteDouble, ElementAndAttributeWritersRoundTrip)
{
    ScopedGlobalLocale comma(std::locale(std::locale::classic(), new comma_numpunct));
    TiXmlElement e("e");
    // Six significant digits are written, so 0.123456789 does not survive a round trip. Values
    // that need no more than six, such as 1e-5 further down, come back exactly.
    writeDoubleAttribute(&e, "v", 0.123456789);
    EXPECT_STREQ(e.Attribute("v"), "0.123457");
    writeDoubleAttribute(&e, "v", -1234.5); // overwrites, no second attribute
    EXPECT_STREQ(e.Attribute("v"), "-1234.5");
    ASSERT_EQ(e.FirstAttribute()->Next(), nullptr);

    // Sets the value through the attribute object itself, and the element shows the new text
    // because it is its own attribute that changed.
    setAttributeDouble(e.FirstAttribute(), 1e-5);
    EXPECT_STREQ(e.Attribute("v"), "1e-05");
    double back = 0;
    readDoubleAttribute(&e, "v", &back);
    EXPECT_EQ(back, 1e-5);
}

TEST_F(QelSaveDocumentTest, SaveWritesWhatTinyXmlWouldAndReplacesTheOldFileWhole)
{
    TiXmlDocument doc;
    fill_sample(doc);
    const std::string reference = folder + "/reference.xml";
    // TinyXML's own save of the same document is the reference, so the comparison covers layout
    // and escaping byte for byte.
    ASSERT_TRUE(doc.SaveFile(reference.c_str()));

    // A longer old file must not leave a tail behind.
    const std::string target = folder + "/target.xml";
    spit(target, std::string(5000, 'x'));
    ASSERT_TRUE(qel_save_document(doc, target));
    EXPECT_EQ(slurp(target), slurp(reference));
    // The exact list of names also shows that the save left no temporary file beside its target.
    EXPECT_EQ(entries_of(folder), (std::set<std::string>{"reference.xml", "target.xml"}));

    TiXmlDocument back;
    ASSERT_TRUE(back.LoadFile(target.c_str())) << back.ErrorDesc();
    EXPECT_STREQ(back.FirstChildElement("root")->Attribute("quote"), "a \"b\" & <c>");
}

TEST_F(QelSaveDocumentTest, SaveWithoutPathUsesTheDocumentName)
{
    const std::string target = folder + "/named.xml";
    // The string given to the constructor becomes the document's name, which a save without a path
    // writes to. The unnamed document below has nowhere to go, so its save must fail.
    TiXmlDocument doc(target.c_str());
    fill_sample(doc);
    ASSERT_TRUE(qel_save_document(doc));
    TiXmlDocument back;
    EXPECT_TRUE(back.LoadFile(target.c_str()));

    TiXmlDocument unnamed;
    fill_sample(unnamed);
    EXPECT_FALSE(qel_save_document(unnamed));
}

TEST_F(QelSaveDocumentTest, NewFilePermissionsFollowTheUmask)
{
    TiXmlDocument doc;
    fill_sample(doc);
    struct Case { mode_t mask; mode_t expected; };
    // A new file gets 0666 without the bits of the mask: mask 022 gives 0644, 077 gives 0600 and
    // 002 gives 0664.
    for (const Case& c : {Case{022, 0644}, Case{077, 0600}, Case{002, 0664}}) {
        const std::string target = folder + "/perm" + std::to_string(c.mask) + ".xml";
        // The umask belongs to the whole process, so it is put back straight after the save,
        // before the ASSERT that could leave the test.
        mode_t old = umask(c.mask);
        bool saved = qel_save_document(doc, target);
        umask(old);
        ASSERT_TRUE(saved);
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.expected) << "umask " << std::oct << c.mask;
    }
}

TEST_F(QelSaveDocumentTest, SaveIntoMissingFolderFailsAndCreatesNothing)
{
    TiXmlDocument doc;
    fill_sample(doc);
    EXPECT_FALSE(qel_save_document(doc, folder + "/missing/config.xml"));
    // An empty folder shows that the save did not create the missing folder on its own either.
    EXPECT_TRUE(entries_of(folder).empty());
}

TEST_F(QelSaveDocumentTest, FailedRenameLeavesNoTemporaryFile)
{
    // rename() cannot put a file in place of a non-empty directory.
    const std::string target = folder + "/occupied";
    // The save can get as far as its last step here, since the folder around the target is
    // writable; the file inside makes the target impossible to replace.
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    spit(target + "/inside", "keep");
    TiXmlDocument doc;
    fill_sample(doc);
    EXPECT_FALSE(qel_save_document(doc, target));
    EXPECT_EQ(entries_of(folder), (std::set<std::string>{"occupied"}));
    EXPECT_EQ(slurp(target + "/inside"), "keep");
}

TEST_F(QelSaveDocumentTest, FailedWriteLeavesTheOldFileUntouched)
{
    const std::string target = folder + "/config.xml";
    const std::string old_text = "<old keep=\"me\" />\n";
    spit(target, old_text);

    TiXmlDocument doc;
    fill_sample(doc);
    TiXmlElement* big = doc.FirstChildElement("root");
    // Makes the document well over 4096 bytes, so the limit set below is reached while it is being
    // written.
    big->SetAttribute("padding", std::string(20000, 'p').c_str());

    // A file size limit makes the write itself fail (EFBIG), as a full disk
    // would; saving by truncating first would destroy the old contents here.
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write return EFBIG,
    // which the save can then report.
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Only the soft limit goes down. The hard limit keeps its value, so an ordinary user may raise
    // the soft one again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = qel_save_document(doc, target);
    // Put back before anything is checked, because the limit also holds for the test program's own
    // output when that goes to a file.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(slurp(target), old_text);
    EXPECT_EQ(entries_of(folder), (std::set<std::string>{"config.xml"}));
}

TEST_F(QelSaveDocumentTest, UnwritablePathFails)
{
    TiXmlDocument doc;
    fill_sample(doc);
    // Nobody can create a file in /proc, not even root, so this fails whichever user runs the
    // test.
    EXPECT_FALSE(qel_save_document(doc, "/proc/qel_xml_test_config.xml"));
}

TEST_F(QelSaveDocumentTest, SymbolicLinkIsFollowedAndItsTargetReplacedInItsOwnFolder)
{
    ASSERT_EQ(mkdir((folder + "/real").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder + "/links").c_str(), 0755), 0);
    spit(folder + "/real/show.xml", "<old />\n");
    // A relative target counts from the folder of the link, not from the working directory: from
    // links/ it leads to real/show.xml.
    ASSERT_EQ(symlink("../real/show.xml", (folder + "/links/show.xml").c_str()), 0);
    // A chain of links, and a link to a file not there yet.
    ASSERT_EQ(symlink("show.xml", (folder + "/links/again.xml").c_str()), 0);
    ASSERT_EQ(symlink("../real/new.xml", (folder + "/links/new.xml").c_str()), 0);

    TiXmlDocument doc;
    fill_sample(doc);
    // "again.xml" reaches real/show.xml over two links, and "new.xml" must create its target
    // through the link.
    for (const char* name : {"show.xml", "again.xml", "new.xml"}) {
        std::string problem;
        ASSERT_TRUE(qel_save_document(doc, folder + "/links/" + name, &problem)) << name << ": " << problem;
        struct stat st;
        // lstat() looks at the link itself; stat() would follow it and report the file behind it.
        ASSERT_EQ(lstat((folder + "/links/" + name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << name << " was replaced by a file";
    }
    EXPECT_EQ(slurp(folder + "/real/show.xml"), qel_document_text(doc));
    EXPECT_EQ(slurp(folder + "/real/new.xml"), qel_document_text(doc));
    // Neither folder holds a leftover of the saves, neither the one with the links nor the one
    // with the real files.
    EXPECT_EQ(entries_of(folder + "/real"), (std::set<std::string>{"show.xml", "new.xml"}));
    EXPECT_EQ(entries_of(folder + "/links"), (std::set<std::string>{"show.xml", "again.xml", "new.xml"}));

    // A link to itself has no file at its end. The save must give up and return false instead of
    // following it forever.
    ASSERT_EQ(symlink("loop.xml", (folder + "/links/loop.xml").c_str()), 0);
    EXPECT_FALSE(qel_save_document(doc, folder + "/links/loop.xml"));
}

// A file that must be new (a screenshot) is put in place whole, and never
// where anything has its name: not over a file, a folder or a link.
TEST_F(QelSaveDocumentTest, ANewFileTakesNoNameThatIsTakenAndIsWrittenWholeOrNotAtAll)
{
    spit(folder + "/taken.png", "keep me");
    ASSERT_EQ(mkdir((folder + "/folder.png").c_str(), 0755), 0);
    // The link's target does not exist. A write that followed the link would create elsewhere.png,
    // which is checked for after the loop.
    ASSERT_EQ(symlink((folder + "/elsewhere.png").c_str(), (folder + "/link.png").c_str()), 0);
    const std::string picture(6000, 'p');
    struct row {
        const char* name;
        bool written;
    };
    const row rows[] = {{"new.png", true}, {"taken.png", false}, {"folder.png", false}, {"link.png", false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string problem;
        EXPECT_EQ(qel_save_new_file(folder + "/" + r.name, picture.data(), picture.size(), &problem), r.written);
        if (!r.written) {
            EXPECT_NE(problem.find(folder + "/" + r.name), std::string::npos) << problem;
        }
    }
    EXPECT_EQ(slurp(folder + "/new.png"), picture);
    EXPECT_EQ(slurp(folder + "/taken.png"), "keep me");
    EXPECT_FALSE(fs::exists(folder + "/elsewhere.png"));

    // Cut short by a full disk: no file under the name, nothing beside it.
    const std::set<std::string> before = entries_of(folder);
    // The limit is 3000 bytes for a picture of 6000, so the write fails when part of it is already
    // on disk. The child's outcome comes back as text, while its files are seen directly in the
    // shared folder.
    const std::string answer = qel_run_with_file_size_limit(picture.size() / 2, [&] {
        std::string problem;
        return qel_save_new_file(folder + "/cut.png", picture.data(), picture.size(), &problem) ? "written" : problem;
    });
    EXPECT_EQ(answer, "cannot write " + folder + "/cut.png (" + std::strerror(EFBIG) + ")");
    EXPECT_EQ(entries_of(folder), before);
}

TEST_F(QelSaveDocumentTest, ReplacementKeepsTheOldFilesMode)
{
    TiXmlDocument doc;
    fill_sample(doc);
    // Under mask 022 a new file would get 0644, which is none of the modes tried, so a mode that
    // matches can only have been carried over from the old file.
    mode_t old_mask = umask(022);
    for (mode_t mode : {0600, 0640, 0664, 0604}) {
        const std::string target = folder + "/mode.xml";
        spit(target, "<old />\n");
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        EXPECT_TRUE(qel_save_document(doc, target));
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        // The mask 07777 also covers the set-id and sticky bits, so the save may not add any of
        // those.
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(slurp(target), qel_document_text(doc));
    }
    umask(old_mask);
}

TEST_F(QelSaveDocumentTest, LeftoversOfAnInterruptedSaveGoAtTheNextSave)
{
    const std::string target = folder + "/config.xml";
    spit(target, "<old />\n");
    // Left by a save that never finished, and so no longer locked.
    spit(target + ".tmp-a1B2c3", "half a docu");
    spit(target + ".tmp-zzzzzz", "");
    // Not ours to remove: another file's temporary, names of another form,
    // and one that a save still running holds locked.
    spit(folder + "/other.xml.tmp-a1B2c3", "x");
    spit(target + ".tmp-abc", "x");
    spit(target + ".tmp-abcdefg", "x");
    spit(target + ".tmp-locked", "x");
    // "locked" has six characters like the two leftovers above, so only the lock keeps it. "abc"
    // and "abcdefg" stay because they have three and seven.
    int held = open((target + ".tmp-locked").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // An flock() lock belongs to this one opening of the file. It therefore also stands against
    // another opening in the same process, such as one the save makes.
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    TiXmlDocument doc;
    fill_sample(doc);
    EXPECT_TRUE(qel_save_document(doc, target));
    // Closing the file drops the lock, so it must stay open until the save is over.
    close(held);

    EXPECT_EQ(entries_of(folder), (std::set<std::string>{"config.xml", "other.xml.tmp-a1B2c3", "config.xml.tmp-abc",
                                                         "config.xml.tmp-abcdefg", "config.xml.tmp-locked"}));
}

TEST_F(QelSaveDocumentTest, AFileTheUserMayNotWriteIsNotReplaced)
{
    // Run by a user without special rights: root may replace anything.
    qel_share_with_probe(folder);
    const std::string target = folder + "/readonly.xml";
    spit(target, "<keep />\n");
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);

    const qel_probe_result run = qel_run_file_probe({"save", target});
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find("not writable"), std::string::npos) << run.output;
    EXPECT_EQ(slurp(target), "<keep />\n");
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The refused save changed neither the text nor the mode, and the list of names shows nothing
    // left beside the file.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(entries_of(folder), std::set<std::string>{"readonly.xml"});

    // The same user may replace a file that allows it.
    const std::string open_file = folder + "/open.xml";
    spit(open_file, "<old />\n");
    // With write permission for everybody the same command works in the same folder, so the
    // refusal above came from the file's mode and not from the folder.
    ASSERT_EQ(chmod(open_file.c_str(), 0666), 0);
    const qel_probe_result ok = qel_run_file_probe({"save", open_file});
    EXPECT_EQ(ok.exit_code, 0) << ok.output;
    EXPECT_NE(slurp(open_file).find("by the probe"), std::string::npos);
}

TEST_F(QelSaveDocumentTest, SavedFileDeclaresUtf8AndHoldsOnlyUtf8)
{
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "ISO-8859-1", "no"));
    TiXmlElement* root = new TiXmlElement("root");
    doc.LinkEndChild(root);
    // A lone E9 is not valid UTF-8 and is read as Latin-1, so it is saved as C3 A9. The next
    // attribute is valid UTF-8 already and must not be converted a second time.
    root->SetAttribute("b", "caf\xE9");
    root->SetAttribute("kept", "caf\xC3\xA9 \xE2\x82\xAC");
    root->LinkEndChild(new TiXmlText("na\xEFve"));
    const std::string target = folder + "/latin.xml";
    ASSERT_TRUE(qel_save_document(doc, target));

    const std::string text = slurp(target);
    // rfind() with position 0 looks only at the start of the text. The document declared
    // ISO-8859-1, and the save has to rewrite that to match the bytes it writes.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n", 0), 0u) << text;
    // The conversion changes any byte that is not part of valid UTF-8, so text that comes through
    // unchanged was valid.
    EXPECT_EQ(qel_to_utf8(text), text) << "not valid UTF-8";
    TiXmlDocument back;
    ASSERT_EQ(qel_load_document(back, target), qel_load_status::loaded);
    EXPECT_STREQ(back.RootElement()->Attribute("b"), "caf\xC3\xA9");
    EXPECT_STREQ(back.RootElement()->Attribute("kept"), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_STREQ(back.RootElement()->GetText(), "na\xC3\xAFve");
    // TinyXML itself reads it too.
    TiXmlDocument plain;
    ASSERT_TRUE(plain.LoadFile(target.c_str())) << plain.ErrorDesc();
    EXPECT_STREQ(plain.RootElement()->Attribute("b"), "caf\xC3\xA9");
}

TEST(QelToUtf8, KeepsValidUtf8AndReadsOtherBytesAsLatin1)
{
    struct Case { std::string in; std::string out; };
    // A byte outside a valid sequence becomes two: E9 turns into C3 A9, its top two bits going
    // into the first and the low six into the second. A broken sequence is converted byte by byte,
    // so the overlong C0 AF becomes C3 80 C2 AF. The last case gives its length, since the NUL
    // inside would otherwise end it.
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC"},
        {"caf\xE9", "caf\xC3\xA9"},
        {"\xC3", "\xC3\x83"},                            // cut short at the end
        {"\xE2\x82", "\xC3\xA2\xC2\x82"},                // cut short at the end
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                // overlong form
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},    // a surrogate
        {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"}, // beyond U+10FFFF
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qel_to_utf8(c.in), c.out) << c.in;
        // Converting the result again changes nothing, so text may pass through the function more
        // than once.
        EXPECT_EQ(qel_to_utf8(c.out), c.out) << c.out;
    }
}

TEST(QelXmlName, ValidNamesStayAndOthersBecomeDistinctValidNames)
{
    // Some characters are allowed inside a name but not at its start: digits, "-", ".", ":" and
    // the middle dot C2 B7.
    for (const char* valid : {"track_count", "Configuration0", "_x", "a-b.c", "a:b", "K9", "\xC3\x9C" "ber",
                              "x\xC2\xB7y"}) {
        EXPECT_TRUE(qel_is_xml_name(valid)) << valid;
        EXPECT_EQ(qel_xml_name(valid), valid);
    }
    struct Case { const char* in; const char* out; };
    // An invalid name gets "_" in front, and each byte not allowed becomes "-" and two hex digits:
    // "my key" gives "_my-20key". A real "-" is written as -2D to keep names apart: left alone,
    // "1-20" would give "_1-20", the same as "1" followed by a blank.
    const Case cases[] = {
        {"1abc", "_1abc"}, {"my key", "_my-20key"}, {"-x", "_-2Dx"}, {".x", "_.x"}, {":x", "_-3Ax"},
        {"caf\xE9", "_caf-E9"}, {"\xC3\x97x", "_-C3-97x"}, {"a<b", "_a-3Cb"}, {"1-20", "_1-2D20"}, {"1 0", "_1-200"},
    };
    std::set<std::string> made;
    for (const Case& c : cases) {
        EXPECT_FALSE(qel_is_xml_name(c.in)) << c.in;
        EXPECT_EQ(qel_xml_name(c.in), c.out) << c.in;
        EXPECT_TRUE(qel_is_xml_name(qel_xml_name(c.in))) << c.in;
        made.insert(qel_xml_name(c.in));
        // The name made reads back as an element of a saved file.
        TiXmlDocument doc;
        doc.LinkEndChild(new TiXmlElement(qel_xml_name(c.in)));
        TiXmlDocument back;
        EXPECT_TRUE(qel_parse_document(back, qel_document_text(doc).data(), qel_document_text(doc).size())) << c.in;
    }
    // As many names as inputs means that no two of them were given the same one.
    EXPECT_EQ(made.size(), std::size(cases));
    // An empty name stays empty and gets no "_", so a caller must deal with it on its own.
    EXPECT_EQ(qel_xml_name(""), "");
}

// Takes over the temporary folder of the save tests and only gives the load tests a suite name of
// their own.
class QelLoadDocumentTest : public QelSaveDocumentTest
{
};

TEST_F(QelLoadDocumentTest, TellsMissingUnreadableDamagedAndLoadedApart)
{
    spit(folder + "/good.xml", "<?xml version=\"1.0\" ?>\r\n<a b=\"1\"><!--x\r\ny\rz--></a>\r\n");
    spit(folder + "/damaged.xml", "<a>\n<b c=\"1\"\n");
    spit(folder + "/empty.xml", "");
    ASSERT_EQ(mkdir((folder + "/folder.xml").c_str(), 0755), 0);
    struct Case { const char* name; qel_load_status status; const char* problem; };
    const Case cases[] = {
        {"good.xml", qel_load_status::loaded, ""},
        {"missing.xml", qel_load_status::missing, "No such file"},
        {"folder.xml", qel_load_status::unreadable, "directory"},
        {"damaged.xml", qel_load_status::damaged, "row 2"},
        {"empty.xml", qel_load_status::damaged, "empty"},
    };
    for (const Case& c : cases) {
        TiXmlDocument doc;
        // The document already holds something, to show that a failed load empties it instead of
        // leaving the old content to be taken for the file's.
        doc.LinkEndChild(new TiXmlElement("stale"));
        std::string problem;
        EXPECT_EQ(qel_load_document(doc, folder + "/" + c.name, &problem), c.status) << c.name;
        // For good.xml the text looked for is empty, which is found in anything, so no message is
        // demanded there.
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
        EXPECT_EQ(doc.Value(), folder + "/" + c.name) << "a save must go back to the file";
        if (c.status != qel_load_status::loaded) {
            EXPECT_EQ(doc.FirstChildElement("stale"), nullptr) << c.name;
        }
    }
    TiXmlDocument doc;
    ASSERT_EQ(qel_load_document(doc, folder + "/good.xml"), qel_load_status::loaded);
    // Line ends come out as a file load of TinyXML gives them.
    EXPECT_STREQ(doc.RootElement()->FirstChild()->Value(), "x\ny\nz");
    TiXmlDocument plain;
    ASSERT_TRUE(plain.LoadFile((folder + "/good.xml").c_str()));
    EXPECT_EQ(qel_document_text(doc), qel_document_text(plain));
}

TEST_F(QelLoadDocumentTest, FilesInOtherEncodingsAreConvertedToUtf8)
{
    struct Case { const char* what; std::string file; std::string attribute; };
    // The declared encoding decides how a high byte is read: A4 is the euro sign in Latin-9 but
    // not in Latin-1. Where the bytes are valid UTF-8 under an ASCII declaration, they are kept as
    // UTF-8.
    const Case cases[] = {
        {"Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?><a b=\"caf\xE9\" />", "caf\xC3\xA9"},
        {"Latin-1, single quotes and blanks", "<?xml version='1.0' encoding = 'latin1' ?><a b=\"\xE9t\xE9\" />",
         "\xC3\xA9t\xC3\xA9"},
        {"Latin-9", "<?xml version=\"1.0\" encoding=\"ISO-8859-15\" ?><a b=\"\xA4\" />", "\xE2\x82\xAC"},
        {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><a b=\"caf\xC3\xA9\" />", "caf\xC3\xA9"},
        {"no declaration, stray byte", "<a b=\"caf\xE9\" />", "caf\xC3\xA9"},
        {"ASCII declared, UTF-8 held", "<?xml version=\"1.0\" encoding=\"ANSI_X3.4-1968\" ?><a b=\"caf\xC3\xA9\" />",
         "caf\xC3\xA9"},
        {"character reference", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?><a b=\"caf&#xE9;\" />",
         "caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        const std::string path = folder + "/enc.xml";
        spit(path, c.file);
        TiXmlDocument doc;
        ASSERT_EQ(qel_load_document(doc, path), qel_load_status::loaded) << c.what << ": " << doc.ErrorDesc();
        EXPECT_EQ(std::string(doc.RootElement()->Attribute("b")), c.attribute) << c.what;
        // Saved and loaded again, nothing changes.
        ASSERT_TRUE(qel_save_document(doc)) << c.what;
        TiXmlDocument again;
        ASSERT_EQ(qel_load_document(again, path), qel_load_status::loaded) << c.what << ": " << again.ErrorDesc();
        EXPECT_EQ(std::string(again.RootElement()->Attribute("b")), c.attribute) << c.what;
        // The result is null when the first node is not a declaration, as in the case without one;
        // an empty encoding means that the declaration names none.
        const TiXmlDeclaration* decl = again.FirstChild()->ToDeclaration();
        if (decl && *decl->Encoding()) {
            EXPECT_STREQ(decl->Encoding(), "UTF-8") << c.what;
        }
    }
}

TEST(QelParseDocument, NeverReadsPastTheGivenBytes)
{
    // Each text ends where readable memory ends; the parser must stop at
    // its own end, whatever state the damaged text leaves it in.
    const std::string cases[] = {
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><a b=\"") + "\xDD",
        std::string("<a b=\"\xF0"),
        std::string("<a>\xE2\x82"),
        std::string("<a b=\"x"),
        std::string("<!-- \xC3"),
        std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1"),
    };
    const long page = sysconf(_SC_PAGESIZE);
    void* pages = mmap(nullptr, static_cast<size_t>(2 * page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    // The second of the two pages is made unreadable, so its first byte is the first one that must
    // not be touched.
    char* guard = static_cast<char*>(pages) + page;
    ASSERT_EQ(mprotect(guard, static_cast<size_t>(page), PROT_NONE), 0);
    for (const std::string& text : cases) {
        // The text's last byte is the last readable one, with no NUL after it. A read one byte too
        // far ends the program at once.
        char* start = guard - text.size();
        std::copy(text.begin(), text.end(), start);
        TiXmlDocument doc;
        const bool parsed = qel_parse_document(doc, start, text.size());
        // The same answer as for the text with room after it.
        const std::string roomy = text + std::string(64, '\0') + "<more/>";
        TiXmlDocument reference;
        // Both calls get the same length, so the NULs and the extra element that follow in `roomy`
        // must have no effect on the answer or the tree.
        EXPECT_EQ(parsed, qel_parse_document(reference, roomy.data(), text.size())) << text;
        EXPECT_EQ(qel_document_text(doc), qel_document_text(reference)) << text;
    }
    munmap(pages, static_cast<size_t>(2 * page));
}

namespace {

// `n` elements named `name`, each inside the one before.
std::string nested(size_t n, const std::string& inside = "", const std::string& name = "a")
{
    std::string text;
    // Each level takes the name twice and five more characters, "<", ">", "</" and ">": seven
    // bytes for "a", or 1.4 million at 200000 levels.
    text.reserve(n * (2 * name.size() + 5) + inside.size());
    for (size_t i = 0; i < n; ++i)
        text += "<" + name + ">";
    text += inside;
    for (size_t i = 0; i < n; ++i)
        text += "</" + name + ">";
    return text;
}

// `n` start tags with no end tags. Inside a comment or a quoted value they must count for nothing,
// so a walk that mistakes where such a part ends is off by a large number.
std::string opened(size_t n)
{
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += "<a>";
    return text;
}

} // namespace

TEST(QelXmlDepth, CountsTheElementsOpenAtOnceWhereTheParserWouldNestThem)
{
    const size_t limit = qel_xml_depth_limit;
    struct Case { std::string what; std::string text; size_t depth; };
    // The depth is the largest number of elements open at once, as TinyXML sees them. "<?pi
    // <a><b>?>" ends at its first ">", so <b> is opened inside <r> and makes 2. In "<r>&#x <!--
    // x;" the reference runs on to the ";" and swallows the comment's start, so the five <a> after
    // it count too and make 6. An element counts from its start tag on, even when the text ends
    // inside that tag.
    std::vector<Case> cases = {
        {"siblings", "<r><a/><b></b><c x='1'>text</c></r>", 2},
        {"at the limit", nested(limit), limit},
        {"one past the limit", nested(limit + 1), limit + 1},
        {"declaration, document type and processing instructions (each ends at its first >)",
         "<?xml version=\"1.0\" encoding='UTF-8'?><!DOCTYPE r><?php echo 1 ?><r><?pi <a><b>?></b></r>", 2},
        {"deep inside a comment", "<r><!--" + opened(5000) + "--></r>", 1},
        {"deep inside CDATA", "<r><![CDATA[" + opened(5000) + "]]></r>", 1},
        {"attribute values holding <", "<r a=\"" + opened(5000) + "\" b='<<>>' c=<d><e/></r>", 2},
        {"a declaration's quoted value holding >", "<?xml version='>" + opened(3) + "'?><r/>", 1},
        {"a character reference that reaches over a comment's start", "<r>&#x <!-- x;" + opened(5) + "-->", 6},
        {"a character reference in a value that reaches past its quote",
         "<r a=\"&#x\">" + opened(4) + "<!-- x;\">" + opened(5) + "-->", 6},
        {"end tags outside every element are stepped over", "</x></x><a><b></b></a>", 2},
        {"a NUL byte ends the text", std::string("<a>\0<b><c>", 10), 1},
        {"unterminated comment", "<r><!--" + opened(5000), 1},
        {"unterminated CDATA", "<r><![CDATA[" + opened(5000), 1},
        {"unterminated attribute value", "<r><a b=\"" + opened(5000), 2},
        {"unterminated declaration", "<?xml version=\"" + opened(5000), 0},
        {"unterminated start tag", "<r><a", 2},
        {"no markup", "plain text, & not XML", 0},
    };
    // Every byte the parser opens an element on, each nested past the limit:
    // an ASCII letter ("a" above), "_", and every byte from 127 up, which it
    // takes for a letter (UTF-8's lead and continuation bytes among them).
    for (const char* start : {"Z", "_", "\x7F", "\x80", "\xC3\xA9", "\xFF"}) {
        char hex[8];
        // The cast keeps a byte such as 80 at two hex digits; a negative char would be widened and
        // print as FFFFFF80.
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(start[0]));
        cases.push_back({std::string("an element whose name starts with the byte ") + hex, nested(limit + 1, "", start),
                         limit + 1});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(qel_xml_depth(c.text.data(), c.text.size()), c.depth) << c.what;
        // The parser itself never gets deeper than the walk said.
        std::string padded = c.text;
        // Parse() gets no length and can step over a NUL after a cut-off character, so several
        // NULs follow the text.
        padded.append(8, '\0');
        TiXmlDocument doc;
        doc.Parse(padded.c_str(), nullptr, TIXML_ENCODING_UTF8);
        // At most, not equal: the parser may give up at damage before it reaches the depth
        // counted. A count below the parser's would let a text through that nests deeper than the
        // limit.
        EXPECT_LE(qel_test_xml_tree_depth(doc), c.depth) << c.what;
    }
    // Long texts take one pass.
    const std::string deep = "<QelvarothSet_V2_0>" + nested(200000) + "</QelvarothSet_V2_0>";
    // The 200000 nested elements and the one around them. Only the walk gets this text; the parser
    // is not run on it.
    EXPECT_EQ(qel_xml_depth(deep.data(), deep.size()), 200001u);
}

TEST_F(QelLoadDocumentTest, ATextNestedDeeperThanTheLimitIsRefusedBeforeTheParserSeesIt)
{
    const size_t limit = qel_xml_depth_limit;
    TiXmlDocument doc;
    const std::string at_limit = nested(limit);
    std::string problem;
    // The limit itself is still allowed. With a message argument the call answers with a status;
    // without one, as at the end of this test, it is used as a plain yes or no.
    EXPECT_EQ(qel_parse_document(doc, at_limit.data(), at_limit.size(), &problem), qel_load_status::loaded) << problem;
    EXPECT_EQ(qel_test_xml_tree_depth(doc), limit);

    // Deep enough to overflow the stack of a parse by recursion.
    for (const size_t depth : {limit + 1, size_t(200000)}) {
        const std::string path = folder + "/deep.xml";
        // The outer element is one level, so depth - 1 inside it makes exactly `depth`; the first
        // round is thus one past the limit.
        spit(path, "<QelvarothSet_V2_0>" + nested(depth - 1) + "</QelvarothSet_V2_0>");
        problem.clear();
        EXPECT_EQ(qel_load_document(doc, path, &problem), qel_load_status::too_deep) << depth;
        EXPECT_EQ(problem, "its elements nest more than " + std::to_string(limit) + " levels deep");
        // A refused document is empty but keeps the path as its name, as after the other failed
        // loads.
        EXPECT_EQ(doc.FirstChild(), nullptr);
        EXPECT_EQ(doc.Value(), path);
        // The check made before a load gives the same reason, not the caller's "not a set", since
        // the depth is what stands in the way.
        EXPECT_EQ(qel_document_problem(path, "QelvarothSet_V2_0", "not a set"), problem);
        const std::string text = slurp(path);
        EXPECT_FALSE(qel_parse_document(doc, text.data(), text.size())) << depth;
    }
}

TEST_F(QelLoadDocumentTest, AFileThatHoldsNoXmlIsToldApartFromADamagedOne)
{
    struct Case { const char* what; std::string text; qel_load_status status; const char* problem; const char* kind; };
    // Text before the first element makes a file not XML, even if an element follows. A file with
    // nothing or only blanks counts as damaged, and a comment alone loads although it has no
    // element. The picture gives its length because it contains NULs.
    const Case cases[] = {
        {"a line of text", "this is not a set\n", qel_load_status::not_xml, "not an XML document",
         "not a set file (not an XML document)"},
        {"text before an element", "text <a/>", qel_load_status::not_xml, "not an XML document",
         "not a set file (not an XML document)"},
        {"a picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), qel_load_status::not_xml,
         "not an XML document", "not a set file (not an XML document)"},
        {"an empty file", "", qel_load_status::damaged, "empty", "Error document empty"},
        {"blanks only", " \n\t\n", qel_load_status::damaged, "empty", "Error document empty"},
        {"a cut-off document", "<a><b>", qel_load_status::damaged, "Error", "Error"},
        {"a comment alone", "<!-- nothing -->", qel_load_status::loaded, "", ""},
    };
    for (const Case& c : cases) {
        const std::string path = folder + "/kind.xml";
        spit(path, c.text);
        TiXmlDocument doc;
        std::string problem;
        const qel_load_status status = qel_load_document(doc, path, &problem);
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
        if (status != qel_load_status::loaded) {
            // The reason must start with the text expected. A file without XML gets the caller's
            // words with the problem in brackets, and a damaged one starts with the parser's
            // error.
            EXPECT_EQ(qel_load_reason(status, problem, "not a set file").rfind(c.kind, 0), 0u) << c.what;
        }
        // The check before a load gives the kind's own words for a file of no XML.
        const std::string check = qel_document_problem(path, "set", "not a set file");
        // The lone comment loads but has no "set" element, so the check answers with the caller's
        // words just as for a file of no XML, here without the brackets. The damaged files give
        // the load's own problem.
        if (c.status == qel_load_status::not_xml || c.status == qel_load_status::loaded)
            EXPECT_EQ(check, "not a set file") << c.what;
        else
            EXPECT_EQ(check, problem) << c.what;
    }
}
