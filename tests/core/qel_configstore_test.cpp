/*
 * Checks the XML settings store from outside: typed reads and writes by path, the use count that
 * decides when the file is loaded and written, and the treatment of damaged, linked, protected or
 * differently encoded files. A typical test takes a qel_configref in a block, lets the end of the
 * block write config/config.xml, and then parses that file afresh or opens the store again. The
 * store is shared by the whole process and its path is relative to the working directory, so the
 * fixture gives each test an empty folder and releases whatever an earlier test still held.
 */
#include "support/qel_test_fs.h"
#include "support/qel_test_probe.h"
#include "core/qel_configstore.h"
#include "core/qel_xml.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <locale>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The root and base element names the store uses. Tests build files by hand with them, so a change
// in the store has to be matched here.
const char* const root_name = "QelvarothConfiguration20";
const char* const base_name = "Configuration0";

std::string slurp(const std::string& path)
{
    return qel_read_text_file(path);
}

void spit(const std::string& path, const std::string& text)
{
    qel_write_text_file(path, text);
}

// Counts direct children and not deeper ones; `parent` must not be null.
int count_children(const TiXmlNode* parent, const char* name)
{
    int n = 0;
    for (const TiXmlElement* e = parent->FirstChildElement(name); e; e = e->NextSiblingElement(name))
        ++n;
    return n;
}

// Runs every test in a fresh empty folder, the way the program runs in its
// working directory, and makes sure no store outlives the test.
class ConfigStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The last release writes the file relative to the working directory. A store left over is
        // therefore dropped before the test moves into its folder, and in TearDown before it
        // leaves.
        while (qel_configstore::use_count() > 0)
            qel_configstore::release();
        // The problem texts outlive the store and stay until taken; one left by an earlier test
        // would look like this test's own.
        qel_configstore::take_load_problem();
        qel_configstore::take_save_problem();
        // A known mask, since tests compare modes: under 022 a folder made with 0777 gets 0755 and
        // a file made with 0666 gets 0644.
        old_umask = umask(022);
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_cwd = cwd;
        char name[] = "/tmp/qel_config_test_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        ASSERT_EQ(chdir(folder.c_str()), 0);
    }

    void TearDown() override
    {
        while (qel_configstore::use_count() > 0)
            qel_configstore::release();
        qel_configstore::take_load_problem();
        // The test leaves the folder before deleting it. The error_code overload keeps a failed
        // deletion from throwing out of TearDown.
        EXPECT_EQ(chdir(old_cwd.c_str()), 0);
        std::error_code ec;
        fs::remove_all(folder, ec);
        umask(old_umask);
    }

    // Writes `xml` as the configuration file before any store exists.
    static void preset(const std::string& xml)
    {
        // The result is ignored because the folder may exist already, as when one test presets
        // several files in turn.
        mkdir("config", 0755);
        spit("config/config.xml", xml);
    }

    // Parses the written file; returns its base element or fails the test.
    const TiXmlElement* load_saved_base()
    {
        // The returned element belongs to `saved` and is valid until the next call. ADD_FAILURE
        // does not end the test, so callers have to check for null before using the pointer.
        saved = TiXmlDocument();
        if (!saved.LoadFile("config/config.xml")) {
            ADD_FAILURE() << "config.xml does not parse: " << saved.ErrorDesc();
            return nullptr;
        }
        const TiXmlElement* root = saved.FirstChildElement(root_name);
        if (!root) {
            ADD_FAILURE() << "no root element";
            return nullptr;
        }
        const TiXmlElement* base = root->FirstChildElement(base_name);
        if (!base)
            ADD_FAILURE() << "no base element";
        return base;
    }

    TiXmlDocument saved;
    std::string folder;
    std::string old_cwd;
    mode_t old_umask = 0;
};

} // namespace

TEST_F(ConfigStoreTest, FirstReadCreatesTheFileWithItsDefault)
{
    {
        // The file is written when the last reference goes, so the reference gets a block of its
        // own and the file is examined after it.
        qel_configref config;
        EXPECT_EQ(config->get_int("/windows/misc/", "track_count", 2), 2);
        // Other spellings of the path reach the same element.
        EXPECT_EQ(config->get_int("windows/misc", "track_count", 9), 2);
        // The other default, 9, exposes a miss: a path taken for a new element would return and
        // store 9 instead of 2.
        EXPECT_EQ(config->get_int("//windows//misc/", "track_count", 9), 2);
        EXPECT_EQ(config->file_path(), "./config/config.xml");
    }

    struct stat st;
    ASSERT_EQ(stat("config", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(stat("config/config.xml", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    const TiXmlElement* base = load_saved_base();
    ASSERT_NE(base, nullptr);
    const TiXmlDeclaration* decl = saved.FirstChild()->ToDeclaration();
    ASSERT_NE(decl, nullptr) << "the declaration must come first";
    EXPECT_STREQ(decl->Version(), "1.0");
    EXPECT_STREQ(decl->Encoding(), "UTF-8");
    EXPECT_STREQ(decl->Standalone(), "no");

    ASSERT_EQ(count_children(base, "windows"), 1);
    const TiXmlElement* windows = base->FirstChildElement("windows");
    ASSERT_EQ(count_children(windows, "misc"), 1);
    EXPECT_STREQ(windows->FirstChildElement("misc")->Attribute("track_count"), "2");
}

TEST_F(ConfigStoreTest, FirstReaderDecidesTheStoredValue)
{
    {
        qel_configref config;
        // Reading a missing value stores the default, so the different default of a second reader
        // has no effect.
        EXPECT_EQ(config->get_int("/a/", "i", 3), 3);
        EXPECT_EQ(config->get_int("/a/", "i", 4), 3);
        EXPECT_TRUE(config->get_bool("/a/", "b", true));
        EXPECT_TRUE(config->get_bool("/a/", "b", false));
        EXPECT_EQ(config->get_double("/a/", "d", 0.75), 0.75);
        EXPECT_EQ(config->get_double("/a/", "d", 9.5), 0.75);
        EXPECT_EQ(config->get_string("/a/", "s", "first"), "first");
        EXPECT_EQ(config->get_string("/a/", "s", "second"), "first");
    }
    // ...and the choice survives a restart.
    qel_configref config;
    EXPECT_EQ(config->get_int("/a/", "i", 5), 3);
    EXPECT_TRUE(config->get_bool("/a/", "b", false));
    EXPECT_EQ(config->get_double("/a/", "d", 1.0), 0.75);
    EXPECT_EQ(config->get_string("/a/", "s", "third"), "first");
}

TEST_F(ConfigStoreTest, IntegerTextIsReadFromItsStart)
{
    struct Case { const char* text; int value; const char* stored; };
    // Leading blanks and a sign are accepted, reading stops at the first character that does not
    // fit, and the stored text stays as it was. 99999999999 is held at the largest int. Where the
    // text does not start with a number, as in "- 4" with a blank after its sign, the default 7 is
    // returned and replaces the text.
    const Case cases[] = {
        {"abc", 7, "7"},          {"", 7, "7"},            {"12abc", 12, "12abc"},
        {" 5", 5, " 5"},          {"-3", -3, "-3"},        {"1.9", 1, "1.9"},
        {"+4", 4, "+4"},          {"- 4", 7, "7"},         {"99999999999", 2147483647, "99999999999"},
    };
    qel_configref config;
    int n = 0;
    for (const Case& c : cases) {
        const std::string key = "k" + std::to_string(n++);
        config->set_string("/ints/", key, c.text);
        // This read has to come before get_string, because it is the one that replaces text
        // without a number.
        EXPECT_EQ(config->get_int("/ints/", key, 7), c.value) << "text \"" << c.text << "\"";
        EXPECT_EQ(config->get_string("/ints/", key, "unused"), c.stored) << "text \"" << c.text << "\"";
    }
}

TEST_F(ConfigStoreTest, BooleansAreStoredAsNumbers)
{
    struct Case { const char* text; bool def; bool value; const char* stored; };
    // A number is true when greater than zero, so "2" is true and "-1" false, and its text is
    // kept. Text without a number is replaced by the default, written as "1" or "0".
    const Case cases[] = {
        {"2", false, true, "2"},  {"1", false, true, "1"},   {"0", true, false, "0"},
        {"-1", true, false, "-1"}, {"yes", true, true, "1"}, {"", false, false, "0"},
    };
    qel_configref config;
    int n = 0;
    for (const Case& c : cases) {
        const std::string key = "b" + std::to_string(n++);
        config->set_string("/bools/", key, c.text);
        EXPECT_EQ(config->get_bool("/bools/", key, c.def), c.value) << "text \"" << c.text << "\"";
        EXPECT_EQ(config->get_string("/bools/", key, "unused"), c.stored) << "text \"" << c.text << "\"";
    }
    config->set_bool("/bools/", "set", true);
    EXPECT_EQ(config->get_string("/bools/", "set", ""), "1");
    config->set_bool("/bools/", "set", false);
    EXPECT_EQ(config->get_string("/bools/", "set", ""), "0");
}

TEST_F(ConfigStoreTest, DoubleDefaultIsStoredAndReturnedRounded)
{
    qel_configref config;
    // The default is returned as its stored text reads, with six significant digits: 0.123456789
    // becomes 0.123457. The first run thus works with the same number as later ones.
    EXPECT_EQ(config->get_double("/d/", "fresh", 0.123456789), 0.123457);
    EXPECT_EQ(config->get_string("/d/", "fresh", ""), "0.123457");

    struct Case { const char* text; double value; const char* stored; };
    // Reading stops where the number does: an exponent without digits ("1e") and a decimal comma
    // ("1,5") both give 1.0, with the text untouched.
    const Case cases[] = {
        {"abc", 2.5, "2.5"}, {"", 2.5, "2.5"}, {"  ", 2.5, "2.5"},
        {"1.5abc", 1.5, "1.5abc"}, {"1e", 1.0, "1e"}, {"1,5", 1.0, "1,5"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string key = "d" + std::to_string(n++);
        config->set_string("/d/", key, c.text);
        EXPECT_EQ(config->get_double("/d/", key, 2.5), c.value) << "text \"" << c.text << "\"";
        EXPECT_EQ(config->get_string("/d/", key, "unused"), c.stored) << "text \"" << c.text << "\"";
    }
}

namespace {
// A number format with a decimal comma. Streams created while it is in the global locale would
// write 0.5 as "0,5" unless they are given a locale of their own.
struct comma_numpunct : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
};
} // namespace

TEST_F(ConfigStoreTest, DoublesDoNotDependOnTheLocale)
{
    // The new locale owns the facet and deletes it with its last copy, so nothing here has to free
    // it.
    std::locale old = std::locale::global(std::locale(std::locale::classic(), new comma_numpunct));
    double stored = 0, defaulted = 0;
    {
        // Loading, converting and the final write all happen under the comma locale. The results
        // are kept aside and checked after the old locale is back.
        qel_configref config;
        config->set_double("/mix/", "fade", 0.5);
        stored = config->get_double("/mix/", "fade", 9.0);
        defaulted = config->get_double("/mix/", "speed", 1.25);
    }
    std::locale::global(old);

    EXPECT_EQ(stored, 0.5);
    EXPECT_EQ(defaulted, 1.25);
    const TiXmlElement* base = load_saved_base();
    ASSERT_NE(base, nullptr);
    const TiXmlElement* mix = base->FirstChildElement("mix");
    ASSERT_NE(mix, nullptr);
    EXPECT_STREQ(mix->Attribute("fade"), "0.5");
    EXPECT_STREQ(mix->Attribute("speed"), "1.25");
}

TEST_F(ConfigStoreTest, EmptyStringIsReplacedByTheDefault)
{
    qel_configref config;
    config->set_string("/s/", "name", "");
    // An empty text counts as no value: this read stores its default, which the next one then
    // finds.
    EXPECT_EQ(config->get_string("/s/", "name", "clip"), "clip");
    EXPECT_EQ(config->get_string("/s/", "name", "other"), "clip");
}

TEST_F(ConfigStoreTest, EveryWriteIsSeenByTheNextIntegerRead)
{
    // Each step first caches /p/q k through get_int, then changes it in one
    // of the ways the store allows; the next read must not answer from a
    // stale cache.
    struct Step {
        const char* what;
        std::function<void(qel_configstore&)> change;
        int expected;
    };
    // An expected -1 is the default of the read below and means that k is gone: removing the
    // element and replacing it with a string array both drop the attribute.
    const std::vector<Step> steps = {
        {"set_int", [](qel_configstore& c) { c.set_int("/p/q/", "k", 11); }, 11},
        {"set_bool", [](qel_configstore& c) { c.set_bool("/p/q/", "k", false); }, 0},
        {"set_string", [](qel_configstore& c) { c.set_string("/p/q/", "k", "12"); }, 12},
        {"set_double", [](qel_configstore& c) { c.set_double("/p/q/", "k", 13); }, 13},
        {"set_string other spelling", [](qel_configstore& c) { c.set_string("p/q", "k", "14"); }, 14},
        {"set_element_children",
         [](qel_configstore& c) {
             // The children of `src` are copied, not `src` itself, so q arrives as /p/q/.
             TiXmlElement src("src");
             TiXmlElement q("q");
             q.SetAttribute("k", "15");
             src.InsertEndChild(q);
             c.set_element_children("/p/", src);
         },
         15},
        {"remove_element", [](qel_configstore& c) { c.remove_element("/p/q/"); }, -1},
        {"set_string_array", [](qel_configstore& c) { c.set_string_array("/p/", "q", {"x"}); }, -1},
    };
    qel_configref config;
    for (const Step& step : steps) {
        // Some steps remove k, and the read after them stores -1, so each turn starts by writing 1
        // again. The read that follows puts this 1 in the cache.
        config->set_int("/p/q/", "k", 1);
        ASSERT_EQ(config->get_int("/p/q/", "k", -1), 1);
        step.change(*config);
        EXPECT_EQ(config->get_int("/p/q/", "k", -1), step.expected) << step.what;
    }
}

TEST_F(ConfigStoreTest, IntAndBoolShareOneStoredValue)
{
    qel_configref config;
    EXPECT_EQ(config->get_int("/x/", "k", 5), 5);
    // 5 is greater than zero and so reads as true; writing false then leaves 0 for the integer
    // read.
    EXPECT_TRUE(config->get_bool("/x/", "k", false));
    config->set_bool("/x/", "k", false);
    EXPECT_EQ(config->get_int("/x/", "k", 5), 0);
}

TEST_F(ConfigStoreTest, StringArrayIsRewrittenWhole)
{
    qel_configref config;
    config->set_string_array("/recent/", "files", {"a.avi", "b.avi", "c.avi"});
    config->get_int("/recent/after/", "k", 1); // a sibling after the array
    config->set_string_array("/recent/", "files", {"x.avi"});

    EXPECT_EQ(config->get_string_array("/recent/", "files"), std::vector<std::string>{"x.avi"});

    TiXmlElement recent = config->get_element("/recent/");
    EXPECT_EQ(count_children(&recent, "files"), 1);
    // A rewrite removes the old array element and appends a new one, so `files` now stands behind
    // `after`.
    const TiXmlElement* last = recent.LastChild()->ToElement();
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->Value(), "files");
    // The count is the first attribute and the items follow it. After one item nothing may come,
    // although the first write had three.
    const TiXmlAttribute* a = last->FirstAttribute();
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->Name(), "string_array_count");
    EXPECT_STREQ(a->Value(), "1");
    ASSERT_NE(a->Next(), nullptr);
    EXPECT_STREQ(a->Next()->Name(), "item_0");
    EXPECT_EQ(a->Next()->Next(), nullptr) << "stale items left behind";

    config->set_string_array("/recent/", "files", {});
    EXPECT_TRUE(config->get_string_array("/recent/", "files").empty());
}

TEST_F(ConfigStoreTest, StringArrayReadsWhatIsThere)
{
    struct Case { const char* xml; std::vector<std::string> items; };
    // The count rules, not the items present: without one, or with a negative or unreadable one,
    // the list is empty, and a gap such as item_1 reads as an empty text. Of two arrays with the
    // same name the first is read.
    const Case cases[] = {
        {"<list item_0=\"a\" />", {}},
        {"<list string_array_count=\"3\" item_0=\"a\" item_2=\"c\" />", {"a", "", "c"}},
        {"<list string_array_count=\"-2\" item_0=\"a\" />", {}},
        {"<list string_array_count=\"junk\" item_0=\"a\" />", {}},
        {"<list string_array_count=\"1\" item_0=\"first\" /><list string_array_count=\"1\" item_0=\"second\" />",
         {"first"}},
    };
    qel_configref config;
    for (const Case& c : cases) {
        TiXmlDocument doc;
        doc.Parse(("<src>" + std::string(c.xml) + "</src>").c_str());
        ASSERT_FALSE(doc.Error()) << c.xml;
        config->set_element_children("/arr/", *doc.RootElement());
        EXPECT_EQ(config->get_string_array("/arr/", "list"), c.items) << c.xml;
    }
    // Writing over duplicates leaves a single array.
    config->set_string_array("/arr/", "list", {"only"});
    TiXmlElement arr = config->get_element("/arr/");
    EXPECT_EQ(count_children(&arr, "list"), 1);

    // Asking for an array that is not there does not create it.
    EXPECT_TRUE(config->get_string_array("/arr/", "absent").empty());
    // Single-value reads store their default, but an array read leaves the tree as it was.
    arr = config->get_element("/arr/");
    EXPECT_EQ(arr.FirstChildElement("absent"), nullptr);
}

TEST_F(ConfigStoreTest, ElementCopiesAndChildReplacement)
{
    qel_configref config;
    config->set_string("/fx/", "own", "kept");
    config->set_int("/fx/old/", "k", 1);

    TiXmlDocument doc;
    doc.Parse("<src ignored=\"1\">text<one a=\"1\"><deep b=\"2\"/></one><!-- note --><two/></src>");
    ASSERT_FALSE(doc.Error());
    // Child elements alone come across: the source's attribute, text and comment are dropped. The
    // target keeps its own attributes and loses its former child `old`.
    config->set_element_children("/fx/", *doc.RootElement());

    TiXmlElement fx = config->get_element("/fx/");
    EXPECT_STREQ(fx.Attribute("own"), "kept");
    EXPECT_EQ(fx.Attribute("ignored"), nullptr);
    std::vector<std::string> children;
    for (const TiXmlNode* n = fx.FirstChild(); n; n = n->NextSibling())
        children.push_back(n->ToElement() ? n->Value() : "(not an element)");
    EXPECT_EQ(children, (std::vector<std::string>{"one", "two"}));
    const TiXmlElement* deep = fx.FirstChildElement("one")->FirstChildElement("deep");
    ASSERT_NE(deep, nullptr);
    EXPECT_STREQ(deep->Attribute("b"), "2");

    // The copy is detached from the store.
    fx.SetAttribute("own", "changed");
    EXPECT_EQ(config->get_string("/fx/", "own", ""), "kept");

    // A missing element is created empty.
    TiXmlElement fresh = config->get_element("/new/empty/");
    EXPECT_STREQ(fresh.Value(), "empty");
    EXPECT_EQ(fresh.FirstChild(), nullptr);
    EXPECT_EQ(fresh.FirstAttribute(), nullptr);
}

TEST_F(ConfigStoreTest, RemoveElement)
{
    qel_configref config;
    // Nothing is there yet. The call creates the path down to y on its way and leaves no z behind.
    config->remove_element("/x/y/z/");
    TiXmlElement x = config->get_element("/x/");
    const TiXmlElement* y = x.FirstChildElement("y");
    ASSERT_NE(y, nullptr) << "ancestors stay";
    EXPECT_EQ(y->FirstChild(), nullptr);

    config->set_int("/x/y/z/", "k", 1);
    config->set_int("/x/", "own", 2);
    config->remove_element("/x/y/");
    x = config->get_element("/x/");
    EXPECT_EQ(x.FirstChild(), nullptr);
    EXPECT_STREQ(x.Attribute("own"), "2");

    // Removing the base itself leaves a usable, empty base.
    config->remove_element("/");
    // The default 7 comes back because `own` went with the old base. The read also makes x anew,
    // which is the one x counted below.
    EXPECT_EQ(config->get_int("/x/", "own", 7), 7);
    TiXmlElement base = config->get_element("");
    EXPECT_STREQ(base.Value(), base_name);
    EXPECT_EQ(count_children(&base, "x"), 1);
}

TEST_F(ConfigStoreTest, UseCountingWritesTheFileAtTheLastRelease)
{
    qel_configstore::release(); // nothing held: no effect, no store made
    EXPECT_EQ(qel_configstore::use_count(), 0);
    EXPECT_FALSE(fs::exists("config"));

    // Both calls give the same object, and each needs a release of its own. Neither pointer is
    // used after the last release, since the next acquire loads the file again.
    qel_configstore* first = qel_configstore::acquire();
    EXPECT_EQ(qel_configstore::use_count(), 1);
    qel_configstore* second = qel_configstore::acquire();
    EXPECT_EQ(qel_configstore::use_count(), 2);
    EXPECT_EQ(first, second);
    first->set_int("/u/", "k", 42);

    qel_configstore::release();
    EXPECT_EQ(qel_configstore::use_count(), 1);
    EXPECT_FALSE(fs::exists("config/config.xml"));
    qel_configstore::release();
    EXPECT_EQ(qel_configstore::use_count(), 0);
    ASSERT_TRUE(fs::exists("config/config.xml"));

    // The next acquire loads the file again, including outside edits.
    std::string text = slurp("config/config.xml");
    const std::string::size_type at = text.find("k=\"42\"");
    ASSERT_NE(at, std::string::npos);
    // The search text is six characters long, which is the length replaced here.
    text.replace(at, 6, "k=\"43\"");
    spit("config/config.xml", text);
    {
        qel_configref config;
        EXPECT_EQ(qel_configstore::use_count(), 1);
        EXPECT_EQ(config->get_int("/u/", "k", 0), 43);
    }
    EXPECT_EQ(qel_configstore::use_count(), 0);
}

TEST_F(ConfigStoreTest, SaveNowWritesWhileHeld)
{
    qel_configref config;
    config->set_string("/now/", "k", "v");
    ASSERT_TRUE(config->save_now());
    const TiXmlElement* base = load_saved_base();
    ASSERT_NE(base, nullptr);
    ASSERT_NE(base->FirstChildElement("now"), nullptr);
    EXPECT_STREQ(base->FirstChildElement("now")->Attribute("k"), "v");
}

TEST_F(ConfigStoreTest, DamagedFileIsKeptAsideAndDefaultsUsed)
{
    // The text is cut off inside a tag, so it does not parse. Its track_count of 5 would show if
    // part of the damaged file were used instead of the default 2. The digit added further down
    // makes the copies of the first two starts differ.
    const std::string damaged = std::string("<?xml version=\"1.0\" ?>\n<") + root_name + "><" + base_name
                              + "><windows track_count=\"5\" /><broken a=\"1\"\n";
    // Each damaged start keeps its own copy; none is written over.
    spit("config/config.xml.broken", "an older damaged file");
    // Nested deeper than a parse by recursion could take.
    std::string deep = std::string("<") + root_name + "><" + base_name + "><windows track_count=\"5\" />";
    // With 200000 open elements against a limit of 256, the depth has to be found without
    // recursion, or the stack would run out first.
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    struct damaged_start { const char* copy; std::string text; const char* says; };
    // The plain name is taken by the older file, so the copies are numbered from 1 upwards, one
    // for each start.
    const damaged_start starts[] = {
        {"config.xml.broken.1", damaged + "0", "row"},
        {"config.xml.broken.2", damaged + "1", "row"},
        {"config.xml.broken.3", deep, "its elements nest more than 256 levels deep"},
    };
    for (const damaged_start& start : starts) {
        const char* copy = start.copy;
        const std::string& text = start.text;
        // Overwrites the good file saved in the turn before, so that the next start meets a
        // damaged one again.
        preset(text);
        {
            qel_configref config;
            const std::string problem = qel_configstore::take_load_problem();
            EXPECT_NE(problem.find(copy), std::string::npos) << problem;
            EXPECT_NE(problem.find(start.says), std::string::npos) << problem;
            EXPECT_EQ(problem.find('\n'), std::string::npos) << "one line: " << problem;
            EXPECT_EQ(qel_configstore::take_load_problem(), "");
            EXPECT_EQ(config->get_int("/windows/", "track_count", 2), 2);
        }
        EXPECT_EQ(slurp(std::string("config/") + copy), text);
        const TiXmlElement* base = load_saved_base();
        ASSERT_NE(base, nullptr);
        EXPECT_STREQ(base->FirstChildElement("windows")->Attribute("track_count"), "2");
        EXPECT_EQ(base->FirstChildElement("broken"), nullptr);
    }
    EXPECT_EQ(slurp("config/config.xml.broken"), "an older damaged file");
}

TEST_F(ConfigStoreTest, ExistingFileGetsOneLeadingDeclaration)
{
    const std::string body = std::string("<") + root_name + "><" + base_name + " k=\"8\" /></" + root_name + ">";
    struct Case { const char* what; std::string xml; bool comment_kept; };
    // Whatever the file declared, it ends with a single UTF-8 declaration in front. A comment that
    // stood first is kept and moves behind it.
    const Case cases[] = {
        {"no declaration", body, false},
        {"other declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>" + body, false},
        {"comment first", "<!-- hello -->" + body, true},
    };
    for (const Case& c : cases) {
        fs::remove_all("config");
        preset(c.xml);
        {
            qel_configref config;
            EXPECT_EQ(config->get_int("", "k", 0), 8) << c.what;
            EXPECT_EQ(qel_configstore::take_load_problem(), "") << c.what;
        }
        ASSERT_NE(load_saved_base(), nullptr) << c.what;
        int declarations = 0;
        for (const TiXmlNode* n = saved.FirstChild(); n; n = n->NextSibling())
            declarations += n->ToDeclaration() ? 1 : 0;
        EXPECT_EQ(declarations, 1) << c.what;
        const TiXmlDeclaration* decl = saved.FirstChild()->ToDeclaration();
        ASSERT_NE(decl, nullptr) << c.what;
        EXPECT_STREQ(decl->Encoding(), "UTF-8") << c.what;
        // The node after the declaration is the comment where there was one and the root element
        // otherwise, so it is not null.
        EXPECT_EQ(saved.FirstChild()->NextSibling()->ToComment() != nullptr, c.comment_kept) << c.what;
    }
}

TEST(ConfigStoreMakeKey, ReplacesEverythingButLettersAndDigits)
{
    struct Case { std::string in; std::string out; };
    // The text is treated byte by byte: the two bytes of one UTF-8 letter give two underscores.
    // The literal is split before BER because B and E are hex digits and would be read as part of
    // the escape \x9C.
    const Case cases[] = {
        {"My Clip.AVI", "my_clip_avi"}, {"abc123", "abc123"}, {"", ""},
        {"a-b c/d", "a_b_c_d"},          {"\xC3\x9C" "BER", "__ber"}, {"Tab\tZ", "tab_z"},
        // A name may not start with a digit.
        {"1abc", "_1abc"},                {"3D Clip.AVI", "_3d_clip_avi"}, {"_9", "_9"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        EXPECT_EQ(qel_configstore::make_key(text), c.out) << c.in;
        EXPECT_EQ(text, c.out) << "changed in place: " << c.in;
        EXPECT_TRUE(c.out.empty() || qel_is_xml_name(c.out)) << c.out;
    }
}

TEST_F(ConfigStoreTest, ConcurrentUseIsSafe)
{
    std::atomic<bool> wrong{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 300; ++i) {
                qel_configref config; // also exercises acquire/release races
                const std::string own = "/threads/t" + std::to_string(t) + "/";
                // Each thread alone writes its own path, so it must read back what it just wrote.
                // On the shared path other threads may write in between, so there the array's size
                // is what counts: it must be 2 whoever wrote last, which fails if an array can be
                // seen half written.
                config->set_int(own, "n", i);
                if (config->get_int(own, "n", -1) != i)
                    wrong = true;
                config->get_int("/threads/shared/", "n", t);
                config->set_int("/threads/shared/", "n", i);
                config->get_string("/threads/shared/", "s", "x");
                config->set_string_array("/threads/shared/", "list", {"a", std::to_string(i)});
                if (config->get_string_array("/threads/shared/", "list").size() != 2)
                    wrong = true;
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_FALSE(wrong);
    EXPECT_EQ(qel_configstore::use_count(), 0);
    const TiXmlElement* base = load_saved_base();
    ASSERT_NE(base, nullptr);
    // Threads that find the shared element missing at the same moment must not each create one.
    EXPECT_EQ(count_children(base->FirstChildElement("threads"), "shared"), 1);
}

TEST_F(ConfigStoreTest, FolderIsNotWritableByOthersWhateverTheUmask)
{
    // The settings name a start showfile and a start command: nobody else
    // may put a file of their own in their place.
    umask(0);
    { qel_configref config; }
    // With a mask of 0 nothing is taken away from the mode the store asks for, so a folder made
    // with 0777 would show here.
    struct stat st;
    ASSERT_EQ(stat("config", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(ConfigStoreTest, NamesThatAreNoXmlNamesStillReadBack)
{
    {
        qel_configref config;
        // An XML name cannot start with a digit or contain a blank, so the store has to change
        // such names when writing and in the same way when looking them up.
        config->set_int("/x/1abc/", "k", 7);
        config->set_int("/x/", "1xyz", 8);
        config->set_string("/x/", "my key", "spaced");
        config->set_string_array("/x/", "2list", {"a", "b"});
        EXPECT_EQ(config->get_double("/9/", "0.5", 2.5), 2.5);
        // Names that were valid before stay exactly as they were.
        config->set_int("/windows/misc/", "track_count", 3);
        config->set_int("/a-b.c/_x/", "K9", 4);
    }
    const TiXmlElement* base = load_saved_base();
    ASSERT_NE(base, nullptr) << slurp("config/config.xml");
    ASSERT_NE(base->FirstChildElement("windows"), nullptr);
    EXPECT_STREQ(base->FirstChildElement("windows")->FirstChildElement("misc")->Attribute("track_count"), "3");
    ASSERT_NE(base->FirstChildElement("a-b.c"), nullptr);
    EXPECT_STREQ(base->FirstChildElement("a-b.c")->FirstChildElement("_x")->Attribute("K9"), "4");

    // This reference loads the written file. The defaults differ from the stored values, so each
    // match shows that the name was found.
    qel_configref config;
    EXPECT_EQ(config->get_int("/x/1abc/", "k", 0), 7);
    EXPECT_EQ(config->get_int("/x/", "1xyz", 0), 8);
    EXPECT_EQ(config->get_string("/x/", "my key", ""), "spaced");
    EXPECT_EQ(config->get_string_array("/x/", "2list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(config->get_double("/9/", "0.5", 0.0), 2.5);
    // A key made by make_key and the raw text it came from meet in one place.
    std::string key = "1XYZ";
    // make_key turns "1XYZ" into "_1xyz". The raw key "1xyz" written above is stored under that
    // same name, so both lead to the 8.
    EXPECT_EQ(config->get_int("/x/", qel_configstore::make_key(key), 0), 8);
}

TEST_F(ConfigStoreTest, TextsAreKeptInUtf8WhateverTheFileDeclared)
{
    struct Case { const char* what; std::string declaration; std::string stored; std::string read; };
    const std::string cafe = "caf\xC3\xA9";
    // The bytes count as well as the declaration. A known code page is converted: \x80 in
    // windows-1252 is the euro sign, E2 82 AC. Bytes that are UTF-8 already are kept even under an
    // ASCII name, and a stray byte or one in an unknown encoding is taken as Latin-1, so \xE9
    // becomes C3 A9.
    const Case cases[] = {
        {"Latin-1 file", "ISO-8859-1", "caf\xE9", cafe},
        {"Windows code page", "windows-1252", "\x80 5", "\xE2\x82\xAC 5"},
        {"ASCII locale name over UTF-8 bytes", "ANSI_X3.4-1968", "Caf\xC3\xA9.qelshowfile", "Caf\xC3\xA9.qelshowfile"},
        {"UTF-8 with a stray Latin-1 byte", "UTF-8", "caf\xE9 " + cafe, cafe + " " + cafe},
        {"unknown encoding", "no-such-encoding", "caf\xE9", cafe},
    };
    for (const Case& c : cases) {
        fs::remove_all("config");
        preset("<?xml version=\"1.0\" encoding=\"" + c.declaration + "\" ?><" + root_name + "><" + base_name
               + "><t b=\"" + c.stored + "\" /></" + base_name + "></" + root_name + ">");
        {
            qel_configref config;
            EXPECT_EQ(qel_configstore::take_load_problem(), "") << c.what;
            EXPECT_EQ(config->get_string("/t/", "b", ""), c.read) << c.what;
        }
        // Saved, reloaded: the same text, in a file that is what it declares.
        const std::string written = slurp("config/config.xml");
        // Converting valid UTF-8 changes nothing, so equality shows that the file really holds
        // what it declares.
        EXPECT_EQ(qel_to_utf8(written), written) << c.what;
        EXPECT_NE(written.find("encoding=\"UTF-8\""), std::string::npos) << c.what;
        qel_configref config;
        EXPECT_EQ(qel_configstore::take_load_problem(), "") << c.what;
        EXPECT_EQ(config->get_string("/t/", "b", ""), c.read) << c.what;
    }
}

TEST_F(ConfigStoreTest, EightBitTextsAreStoredAsTheirLatin1Characters)
{
    {
        qel_configref config;
        config->set_string("/windows/misc/", "defaultshowfile", "Caf\xE9.qelshowfile");
        config->set_string_array("/recent/", "files", {"\xE9t\xE9.avi"});
        // The converted text, C3 A9 for \xE9, is returned in the same session, before the file has
        // been written and loaded again.
        EXPECT_EQ(config->get_string("/windows/misc/", "defaultshowfile", ""), "Caf\xC3\xA9.qelshowfile");
    }
    qel_configref config;
    EXPECT_EQ(qel_configstore::take_load_problem(), "");
    EXPECT_EQ(config->get_string("/windows/misc/", "defaultshowfile", ""), "Caf\xC3\xA9.qelshowfile");
    EXPECT_EQ(config->get_string_array("/recent/", "files"), std::vector<std::string>{"\xC3\xA9t\xC3\xA9.avi"});
}

TEST_F(ConfigStoreTest, SymbolicLinkIsFollowedAndItsTargetUpdated)
{
    mkdir("config", 0755);
    spit("shared/settings.xml", std::string("<") + root_name + "><" + base_name + " k=\"1\" /></" + root_name + ">");
    // The target is relative to the folder of the link, which is config, hence the leading "..".
    ASSERT_EQ(symlink("../shared/settings.xml", "config/config.xml"), 0);
    {
        qel_configref config;
        EXPECT_EQ(config->get_int("", "k", 0), 1);
        config->set_int("", "k", 2);
    }
    struct stat st;
    ASSERT_EQ(lstat("config/config.xml", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    EXPECT_NE(slurp("shared/settings.xml").find("k=\"2\""), std::string::npos);
    EXPECT_EQ(qel_configstore::take_save_problem(), "");
    std::set<std::string> shared;
    for (const auto& entry : fs::directory_iterator("shared"))
        shared.insert(entry.path().filename().string());
    EXPECT_EQ(shared, std::set<std::string>{"settings.xml"});
}

TEST_F(ConfigStoreTest, AFileTheUserMayNotReadOrWriteIsNeverReplaced)
{
    // The probe runs the store as a user without special rights in a
    // folder that user may write.
    qel_share_with_probe(folder);
    struct Case {
        const char* what;
        mode_t mode;
        const char* load_problem; // part of the text, or "" for none
        const char* save_problem;
        bool replaced;
    };
    // The unreadable file is not written although its mode would allow it, because the defaults in
    // memory would replace settings that could not be read. The read-only file is left alone
    // although the user may write in the folder and could put a new file in its place.
    const Case cases[] = {
        {"unreadable", 0200, "could not be read", "could not be read", false},
        {"read-only", 0444, "", "not writable", false},
        {"writable by all", 0666, "", "", true},
    };
    const std::string original = std::string("<?xml version=\"1.0\" ?><") + root_name + "><" + base_name
                               + "><performance framerate=\"50\" /></" + base_name + "></" + root_name + ">\n";
    for (const Case& c : cases) {
        fs::remove_all("config");
        preset(original);
        qel_share_with_probe("config");
        ASSERT_EQ(chmod("config/config.xml", c.mode), 0);

        const qel_probe_result run =
            qel_run_file_probe({"config", folder, "/windows/", "posX", "333"});
        ASSERT_EQ(run.exit_code, 0) << c.what << ": " << run.output;
        // The probe prints two lines, "load: " and "save: ", each followed by the problem or by
        // nothing.
        const std::string load_line = run.output.substr(0, run.output.find('\n'));
        const std::string save_line = run.output.substr(run.output.find('\n') + 1);
        // The first character of an empty text is its terminating zero, so this asks whether a
        // problem is expected; if none is, the line must be bare.
        if (*c.load_problem)
            EXPECT_NE(load_line.find(c.load_problem), std::string::npos) << c.what << ": " << run.output;
        else
            EXPECT_EQ(load_line, "load: ") << c.what;
        if (*c.save_problem)
            EXPECT_NE(save_line.find(c.save_problem), std::string::npos) << c.what << ": " << run.output;
        else
            EXPECT_EQ(save_line, "save: \n") << c.what;

        const std::string now = slurp("config/config.xml");
        EXPECT_EQ(now != original, c.replaced) << c.what << ": " << now;
        if (c.replaced) {
            EXPECT_NE(now.find("framerate=\"50\""), std::string::npos) << c.what;
            EXPECT_NE(now.find("posX=\"333\""), std::string::npos) << c.what;
        }
        struct stat st;
        ASSERT_EQ(stat("config/config.xml", &st), 0);
        // The mask 07777 also covers the set-id and sticky bits. The file that was replaced has to
        // keep its 0666 and not take the mode of a newly made file.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.what << " " << std::oct << st.st_mode;
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator("config"))
            left.insert(entry.path().filename().string());
        // Neither a temporary file from the save nor a copy set aside as damaged may remain, even
        // when loading or saving was refused.
        EXPECT_EQ(left, std::set<std::string>{"config.xml"}) << c.what;
    }
}
