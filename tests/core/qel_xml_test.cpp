#include "support/qel_test_fs.h"
#include "support/qel_test_locale.h"
#include "core/qel_xml.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <set>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A numpunct facet that behaves like a comma-decimal locale, so locale
// independence can be checked on any machine.
struct comma_numpunct : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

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
        old = std::setlocale(LC_NUMERIC, nullptr);
        std::string dir = qel_comma_locale_dir();
        if (!dir.empty())
            setenv("LOCPATH", dir.c_str(), 1);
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
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "no"));
    doc.LinkEndChild(new TiXmlComment(" settings "));
    TiXmlElement* root = new TiXmlElement("root");
    doc.LinkEndChild(root);
    root->SetAttribute("quote", "a \"b\" & <c>");
    TiXmlElement* child = new TiXmlElement("child");
    root->LinkEndChild(child);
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
        char name[] = "/tmp/qel_xml_test_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::string folder;
};

} // namespace

TEST(QelFormatDouble, FormatsLikePercentGInTheCLocale)
{
    struct Case { double value; const char* text; };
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
    std::snprintf(buf, sizeof buf, "%g", 0.5);
    ASSERT_STREQ(buf, "0,5");

    EXPECT_EQ(qel_format_double(0.5), "0.5");
    TiXmlElement e("e");
    writeDoubleAttribute(&e, "v", 2.25);
    double back = 0;
    readDoubleAttribute(&e, "v", &back);
    EXPECT_EQ(back, 2.25);
}

TEST(QelReadDoubleAttribute, ReadsTheLeadingNumber)
{
    const double untouched = 42.0;
    struct Case { const char* text; double expected; };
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

    double out = 42.0;
    EXPECT_EQ(readDoubleAttribute(&e, "missing", &out), nullptr);
    EXPECT_EQ(out, 0.0);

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
    readDoubleAttribute(&e, "comma", &comma_value);
    EXPECT_EQ(dot, 1.75);
    EXPECT_EQ(comma_value, 1.0);
}

TEST(QelWriteDouble, ElementAndAttributeWritersRoundTrip)
{
    ScopedGlobalLocale comma(std::locale(std::locale::classic(), new comma_numpunct));
    TiXmlElement e("e");
    writeDoubleAttribute(&e, "v", 0.123456789);
    EXPECT_STREQ(e.Attribute("v"), "0.123457");
    writeDoubleAttribute(&e, "v", -1234.5); // overwrites, no second attribute
    EXPECT_STREQ(e.Attribute("v"), "-1234.5");
    ASSERT_EQ(e.FirstAttribute()->Next(), nullptr);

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
    ASSERT_TRUE(doc.SaveFile(reference.c_str()));

    // A longer old file must not leave a tail behind.
    const std::string target = folder + "/target.xml";
    spit(target, std::string(5000, 'x'));
    ASSERT_TRUE(qel_save_document(doc, target));
    EXPECT_EQ(slurp(target), slurp(reference));
    EXPECT_EQ(entries_of(folder), (std::set<std::string>{"reference.xml", "target.xml"}));

    TiXmlDocument back;
    ASSERT_TRUE(back.LoadFile(target.c_str())) << back.ErrorDesc();
    EXPECT_STREQ(back.FirstChildElement("root")->Attribute("quote"), "a \"b\" & <c>");
}

TEST_F(QelSaveDocumentTest, SaveWithoutPathUsesTheDocumentName)
{
    const std::string target = folder + "/named.xml";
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
    for (const Case& c : {Case{022, 0644}, Case{077, 0600}, Case{002, 0664}}) {
        const std::string target = folder + "/perm" + std::to_string(c.mask) + ".xml";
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
    EXPECT_TRUE(entries_of(folder).empty());
}

TEST_F(QelSaveDocumentTest, FailedRenameLeavesNoTemporaryFile)
{
    // rename() cannot put a file in place of a non-empty directory.
    const std::string target = folder + "/occupied";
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
    big->SetAttribute("padding", std::string(20000, 'p').c_str());

    // A file size limit makes the write itself fail (EFBIG), as a full disk
    // would; saving by truncating first would destroy the old contents here.
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = qel_save_document(doc, target);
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
    EXPECT_FALSE(qel_save_document(doc, "/proc/qel_xml_test_config.xml"));
}
