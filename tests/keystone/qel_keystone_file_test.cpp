// The keystone file: what it holds and in which order (checked with
// xmllint), a full round trip, old versions, files that are no keystone
// file, damaged files that must leave the stage as it was, and the grabbers
// a file may hold.
#include "keystone/qel_keystone_stage_fixture.h"

#include "core/qel_base64.h"
#include "core/qel_globals.h"
#include "core/qel_gl.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_log.h"
#include "widgets/qel_widgetreg.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <lzf.h>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace {
using KeystoneFile = keystone_stage_test;

// xmllint's answer to an XPath expression over the file.
std::string xpath(const std::filesystem::path& file, const std::string& expression)
{
    const std::string command = "xmllint --xpath '" + expression + "' '" + file.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "(xmllint did not start)";
    std::string out;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    pclose(pipe);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The text with every widget id ("%.6d", quoted) renumbered in order of
// first appearance: ids are the registry's and differ from load to load,
// references between the file's widgets must stay the same.
std::string renumber_ids(const std::string& text)
{
    static const std::regex id("\"(\\d{6})\"");
    std::map<std::string, int> seen;
    std::string out;
    auto begin = std::sregex_iterator(text.begin(), text.end(), id);
    size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        out.append(text, last, static_cast<size_t>(m.position(0)) - last);
        auto [entry, fresh] = seen.emplace(m.str(1), static_cast<int>(seen.size()));
        out += "\"#" + std::to_string(entry->second) + "\"";
        last = static_cast<size_t>(m.position(0) + m.length(0));
    }
    out.append(text, last, std::string::npos);
    return out;
}

// The first line in which two texts differ, with its number; empty when
// they are the same.
std::string first_difference(const std::string& a, const std::string& b)
{
    std::istringstream sa(a), sb(b);
    std::string la, lb;
    for (int line = 1;; ++line) {
        const bool more_a = static_cast<bool>(std::getline(sa, la));
        const bool more_b = static_cast<bool>(std::getline(sb, lb));
        if (!more_a && !more_b)
            return "";
        if (more_a != more_b || la != lb)
            return "line " + std::to_string(line) + ":\n" + la + "\n" + lb;
    }
}

std::vector<qel_keystone2element*> raw_list(const qel_keystone2& s)
{
    std::vector<qel_keystone2element*> out;
    for (const auto& e : s.elements())
        out.push_back(e.raw());
    return out;
}

// A keystone file with one element of the given Version attribute (none:
// without one) whose four points carry texture coordinates u, v.
std::string one_element_file(const char* version, double u, double v, int points = 4)
{
    std::string text = "<QelvarothKeystone2File";
    if (version)
        text += std::string(" Version=\"") + version + "\"";
    text += "><Keystone2Element iprecision=\"10\" inumpivots=\"2\" type=\"0\">";
    char pivot[160];
    for (int i = 0; i < points; ++i) {
        std::snprintf(pivot, sizeof pivot, "<Keystone2Pivot u_coord=\"%g\" v_coord=\"%g\"/>", u, v);
        text += pivot;
    }
    text += "</Keystone2Element></QelvarothKeystone2File>";
    return text;
}
}

TEST_F(KeystoneFile, HoldsTheRootVersionElementsInListOrderThenMaskThenController)
{
    qel_keystone2& s = make_stage();
    s.beamers = 2;
    s.add_softedges = true;
    s.overlap_value = 0.1f;
    s.build_panorama();  // kinds 1, 2, 5, 6
    qel_temp_dir dir;
    const auto file = dir / "out.qelkeystone2";
    ASSERT_TRUE(s.save_file(file.string()));
    EXPECT_EQ(xpath(file, "name(/*)"), "QelvarothKeystone2File");
    EXPECT_EQ(xpath(file, "string(/*/@Version)"), "1918");
    EXPECT_EQ(xpath(file, "count(/*/*)"), "6");
    const char* names[] = {"Keystone2Element", "Keystone2Element", "Keystone2Element",
                           "Keystone2Element", "Bitmask",          "AnimationController"};
    const char* kinds[] = {"1", "2", "5", "6"};
    for (int i = 0; i < 6; ++i) {
        const std::string n = std::to_string(i + 1);
        EXPECT_EQ(xpath(file, "name(/*/*[" + n + "])"), names[i]) << i;
        if (i < 4) {
            EXPECT_EQ(xpath(file, "string(/*/*[" + n + "]/@type)"), kinds[i]) << i;
        }
    }
    // No declaration before the root.
    EXPECT_EQ(qel_read_text_file(file).rfind("<QelvarothKeystone2File", 0), 0u);
}

TEST_F(KeystoneFile, AFreshMasksDataIsWhiteOfTheRenderSize)
{
    render_w = 40;
    render_h = 24;
    qel_keystone2& s = make_stage();
    qel_temp_dir dir;
    const auto file = dir / "fresh.qelkeystone2";
    ASSERT_TRUE(s.save_file(file.string()));
    EXPECT_EQ(xpath(file, "string(/*/Bitmask/@width)"), "40");
    EXPECT_EQ(xpath(file, "string(/*/Bitmask/@height)"), "24");
    const std::optional<std::string> packed = base64Decode(xpath(file, "string(/*/Bitmask/@data)"));
    ASSERT_TRUE(packed);
    std::vector<unsigned char> pixels(40u * 24u * 4u + 1u);
    const unsigned got = lzf_decompress(packed->data(), static_cast<unsigned>(packed->size()), pixels.data(),
                                        static_cast<unsigned>(pixels.size()));
    ASSERT_EQ(got, 40u * 24u * 4u);
    pixels.resize(got);
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](unsigned char b) { return b == 0xFF; }));
}

TEST_F(KeystoneFile, SaveLoadSaveGivesTheSameFile)
{
    qel_keystone2& s = make_stage();
    // A 3 x 3 element with moved points and two animation states.
    s.clear_elements();
    s.add_element("Keystone");
    qel_keystone2element& grid = *s.elements()[0];
    grid.set_pivot_count(3);
    grid.create_pivots();
    ASSERT_EQ(grid.get_pivots().size(), 9u);
    qel_keystone2pivot& a = *grid.pivot_at(1, 1);
    qel_keystone2pivot& b = *grid.pivot_at(2, 0);
    a.store_state(0);
    b.store_state(0);
    a.transX += 0.125f;
    b.transY -= 0.25f;
    a.store_state(1);
    b.store_state(1);
    // A soft edge whose ramp has a moved point.
    s.add_element("Softedge");
    qel_keystone2element& edge = *s.elements()[1];
    ASSERT_NE(edge.get_spline(), nullptr);
    edge.get_spline()->pivots()[2]->transY = 0.8f;
    edge.get_spline()->mark_dirty();
    edge.transX = 0.25f;
    // A painted mask.
    std::vector<uint8_t>& mask = s.mask().pixels();
    for (size_t i = 0; i < mask.size() / 3; i += 4)
        mask[i] = mask[i + 1] = 0;
    s.mask().upload();
    // A controller driving the two points.
    s.animation_controller().adopt(&a);
    s.animation_controller().adopt(&b);

    qel_temp_dir dir;
    const auto first = dir / "first.qelkeystone2";
    const auto second = dir / "second.qelkeystone2";
    ASSERT_TRUE(s.save_file(first.string()));
    ASSERT_TRUE(s.load_file(first.string()));
    ASSERT_EQ(s.elements().size(), 2u);
    EXPECT_EQ(s.animation_controller().driven().size(), 2u);
    ASSERT_TRUE(s.save_file(second.string()));
    const std::string one = renumber_ids(qel_read_text_file(first)), two = renumber_ids(qel_read_text_file(second));
    EXPECT_EQ(first_difference(one, two), "");
    EXPECT_EQ(one.size(), two.size());
    // The controller drives the loaded points, not the ones that went.
    for (qel_animateablebase* driven : s.animation_controller().driven()) {
        auto* p = dynamic_cast<qel_keystone2pivot*>(driven);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->get_element(), s.elements()[0].raw());
    }
}

TEST_F(KeystoneFile, OnlyVersionsBefore1785AreConvertedWithOneWarning)
{
    // A render size whose power-of-two texture is larger: the old files'
    // texture coordinates counted in that texture.
    render_w = 48;
    render_h = 32;
    qel_keystone2& s = make_stage();
    qel_temp_dir dir;
    struct row {
        const char* version;
        bool old;
    };
    const row table[] = {{"1784", true}, {"1785", false}, {nullptr, false}, {"1918", false}};
    for (const row& r : table) {
        SCOPED_TRACE(r.version ? r.version : "none");
        const auto file = dir / "v.qelkeystone2";
        qel_write_text_file(file, one_element_file(r.version, 0.375, 0.5));
        qel_report_capture log;
        ASSERT_TRUE(s.load_file(file.string()));
        const auto warnings = std::count_if(log.lines().begin(), log.lines().end(), [](const std::string& l) {
            return l.find("Old keystone file version found") != std::string::npos;
        });
        EXPECT_EQ(warnings, r.old ? 1 : 0);
        ASSERT_EQ(s.elements().size(), 1u);
        double u = 0, v = 0;
        s.elements()[0]->pivot_at(0, 0)->get_texcoord(u, v);
        EXPECT_NEAR(u, r.old ? 0.375 / (48.0 / 64.0) : 0.375, 1e-6);
        EXPECT_NEAR(v, 0.5, 1e-6);
    }
}

// A file that cannot be read, holds no XML or is another kind of file
// changes nothing, binds nothing and is named once with what is wrong.
TEST_F(KeystoneFile, ANonKeystoneFileChangesNothingAndSaysWhy)
{
    qel_keystone2& s = make_stage();
    qel_temp_dir dir;
    const auto good = dir / "good.qelkeystone2";
    ASSERT_TRUE(s.save_file(good.string()));
    ASSERT_TRUE(s.load_path(good.string()));
    const std::vector<qel_keystone2element*> before = raw_list(s);
    const std::string current = s.get_current_file();

    const struct {
        const char* name;
        const char* text;  // null: no such file
        std::string why;   // what the line says after the file's name
        bool whole;        // the whole line, or its start (the parser's words follow)
    } rows[] = {
        {"gone.qelkeystone2", nullptr, std::string(": ") + std::strerror(ENOENT), true},
        {"text.qelkeystone2", "no markup here", ": not a keystone file (", false},
        {"other.qelkeystone2", "<QelvarothPlaylist Version=\"1918\"><Keystone2Element/></QelvarothPlaylist>",
         ": not a keystone file (no \"QelvarothKeystone2File\" root element)", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto file = dir / r.name;
        if (r.text)
            qel_write_text_file(file, r.text);
        qel_report_capture log;
        EXPECT_FALSE(s.load_file(file.string()));
        EXPECT_EQ(raw_list(s), before);
        EXPECT_EQ(s.get_current_file(), current);
        ASSERT_EQ(log.lines().size(), 1u);
        const std::string line = log.lines()[0];
        const std::string said = "keystone file " + file.string() + " could not be read" + r.why;
        if (r.whole) {
            EXPECT_EQ(line, said);
        } else {
            EXPECT_EQ(line.substr(0, said.size()), said);
            EXPECT_GT(line.size(), said.size() + 1) << line;
            EXPECT_EQ(line.back(), ')') << line;
        }
        EXPECT_FALSE(qel_modal_open);
    }
    // A load by path that fails leaves the stage unbound, never bound to it.
    const auto other = dir / "other.qelkeystone2";
    EXPECT_FALSE(s.load_path(other.string()));
    EXPECT_EQ(raw_list(s), before);
    EXPECT_NE(s.get_current_file(), other.string());
}

TEST_F(KeystoneFile, ADamagedFileLeavesTheStageAsItWas)
{
    qel_keystone2& s = make_stage();
    s.beamers = 2;
    s.build_panorama();
    const std::vector<qel_keystone2element*> before = raw_list(s);
    const size_t widgets = g_widgetreg->size();
    const int nesting = qel_gl_nesting();
    qel_temp_dir dir;
    const auto full = dir / "full.qelkeystone2";
    // Two whole elements, then one that lacks three of its four points.
    std::string text = one_element_file("1918", 0.0, 0.0);
    const std::string second = one_element_file(nullptr, 0.0, 0.0);
    const std::string element = second.substr(second.find("<Keystone2Element"),
                                              second.find("</QelvarothKeystone2File>") - second.find("<Keystone2Element"));
    const std::string short_element = one_element_file(nullptr, 0.0, 0.0, 1);
    const std::string broken = short_element.substr(short_element.find("<Keystone2Element"),
                                                    short_element.find("</QelvarothKeystone2File>") -
                                                        short_element.find("<Keystone2Element"));
    text.insert(text.find("</QelvarothKeystone2File>"), element + broken);
    qel_write_text_file(full, text);
    const auto cut = dir / "cut.qelkeystone2";
    qel_write_text_file(cut, text.substr(0, text.size() / 2));

    for (const auto& file : {full, cut}) {
        SCOPED_TRACE(file.filename().string());
        qel_report_capture log;
        EXPECT_FALSE(s.load_file(file.string()));
        EXPECT_EQ(raw_list(s), before);
        EXPECT_EQ(g_widgetreg->size(), widgets);  // nothing built aside is left over
        EXPECT_FALSE(qel_modal_open);
        EXPECT_EQ(qel_gl_nesting(), nesting);
    }
}

TEST_F(KeystoneFile, DmxNetworkAndKumaGrabbersLoadAfterTheWarpElementsInThatOrder)
{
    qel_keystone2& s = make_stage();
    qel_temp_dir dir;
    const auto file = dir / "grabbers.qelkeystone2";
    std::string text = one_element_file("1918", 0.0, 0.0);
    // The KUMA grabber's size is refused with a report, which shows whether
    // frames were held back while the file loaded.
    text.insert(text.find("</QelvarothKeystone2File>"),
                "<Keystone2Grabber_DMX/><Keystone2Grabber_IPSink><Keystone2Element/></Keystone2Grabber_IPSink>"
                "<Keystone2Grabber_KUMA grabsize_x=\"5000\" grabsize_y=\"2\"><Keystone2Element/>"
                "</Keystone2Grabber_KUMA><Keystone2Grabber_DMX/>");
    qel_write_text_file(file, text);
    // Notes whether frames were held back when each line was logged.
    class flag_log : public wxLog {
    public:
        std::vector<std::pair<std::string, bool>> lines;

    protected:
        void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override
        {
            lines.emplace_back(msg.utf8_string(), qel_modal_open);
        }
    } log;
    wxLog* previous = wxLog::SetActiveTarget(&log);
    const bool loaded = s.load_file(file.string());
    wxLog::SetActiveTarget(previous);
    ASSERT_TRUE(loaded);
    // The DMX grabbers load (after the warp element), then the network
    // grabber, which without "grabsize_x" and "grabsize_y" has no size and
    // does not stream, then the KUMA grabber.
    ASSERT_EQ(s.elements().size(), 5u);
    EXPECT_EQ(s.elements()[0]->get_kind(), static_cast<unsigned>(qel_kind_keystone));
    EXPECT_EQ(s.elements()[1]->get_kind(), static_cast<unsigned>(qel_kind_grabber_dmx));
    EXPECT_EQ(s.elements()[2]->get_kind(), static_cast<unsigned>(qel_kind_grabber_dmx));
    EXPECT_EQ(s.elements()[3]->get_kind(), static_cast<unsigned>(qel_kind_grabber_ip));
    EXPECT_EQ(s.elements()[4]->get_kind(), static_cast<unsigned>(qel_kind_grabber_kuma));
    for (size_t i : {3u, 4u}) {
        int w = -1, h = -1;
        s.elements()[i]->grab_size(w, h);
        EXPECT_EQ(w, 0) << i;
        EXPECT_EQ(h, 0) << i;
    }
    std::vector<std::pair<std::string, bool>> grabber_lines;
    for (const auto& line : log.lines)
        if (line.first.find("grabber") != std::string::npos)
            grabber_lines.push_back(line);
    ASSERT_EQ(grabber_lines.size(), 1u);
    EXPECT_NE(grabber_lines[0].first.find("KUMA grabber: grab size 5000 x 2"), std::string::npos)
        << grabber_lines[0].first;
    // No frame is drawn while the file loads, and frames go on afterwards.
    EXPECT_TRUE(grabber_lines[0].second);
    EXPECT_FALSE(qel_modal_open);
}
