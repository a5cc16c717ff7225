// The DMX grabber without a screen: what reaches the DMX device for each
// send type (plain R, G, B or through a patch), the transfer-type question,
// and its keystone-file element (children, round trip, sizes from others).
#include "qel_keystone_fixture.h"

#include "core/qel_error.h"
#include "keystone/qel_dialogdmxgrabber.h"
#include "keystone/qel_keystone2grabbercontrol_dmx.h"
#include "support/qel_test_fs.h"
#include "keystone/qel_keystone2grabber_dmx.h"
#include "keystone/qel_keystone2grabber_kuma.h"
#include "support/qel_test_toolkit.h"
#include "media/qel_memorypool.h"
#include "support/qel_test_log.h"
#include "widgets/qel_widget_hooks.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/spinctrl.h>

#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <memory>
#include <string>
#include <vector>

namespace {
// One call of the grabber's block sink. The bytes are copied, so a check does not depend on the
// grabber's buffer after the call.
struct queued_block {
    int start = 0;
    std::vector<uint8_t> bytes;
};

// The grabber under test sends into block_sink instead of a device. A test sets a send type and a
// size, or loads an element, passes pixels to deliver() and then looks at blocks. The hooks it
// replaces are static members or globals, so they reach any grabber a test creates, not only g.
class DmxGrabber : public ::testing::Test {
protected:
    void SetUp() override
    {
        qel_reset_error_counters();
        // Ctrl counts as not held, so a selection replaces the earlier one unless a test says
        // otherwise.
        qel_ctrl_query = [] { return false; };
        qel_keystone2grabber_dmx::block_sink = [this](int start, int length, const uint8_t* data) {
            blocks.push_back({start, std::vector<uint8_t>(data, data + length)});
        };
        g = std::make_unique<qel_keystone2grabber_dmx>();
    }
    void TearDown() override
    {
        // The grabber goes while its hooks still stand. They are emptied afterwards because their
        // lambdas capture this fixture or locals of a test.
        g.reset();
        qel_keystone2grabber_dmx::block_sink = nullptr;
        qel_keystone2grabber_dmx::ask_sendtype = nullptr;
        qel_keystone2grabber::ask_grab_size = nullptr;
        qel_ctrl_query = nullptr;
    }
    // w x h pixels of one colour, alpha 77.
    static std::vector<uint8_t> pixels(int w, int h, uint8_t r, uint8_t gr, uint8_t b)
    {
        // One factor is widened first, so the product is computed as size_t and not as int.
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
        for (size_t i = 0; i < px.size(); i += 4) {
            px[i] = r;
            px[i + 1] = gr;
            px[i + 2] = b;
            // 77 is none of the colour values the tests pass in, so an alpha byte that slipped
            // into a block would be noticed.
            px[i + 3] = 77;
        }
        return px;
    }
    // The grabber writes itself as a child of the given node, so the saved text has "root" around
    // it and readers step through that first.
    static std::string save(qel_keystone2grabber_dmx& grabber)
    {
        TiXmlElement root("root");
        grabber.save_xml(&root);
        TiXmlPrinter printer;
        root.Accept(&printer);
        return printer.CStr();
    }
    // The elements belong to the returned document. A caller keeps it in a local for as long as it
    // uses pointers into it.
    static TiXmlDocument parse(const std::string& text)
    {
        TiXmlDocument doc;
        doc.Parse(text.c_str());
        return doc;
    }

    registry_fixture registry;
    std::unique_ptr<qel_keystone2grabber_dmx> g;
    std::vector<queued_block> blocks;
};

// A patch for a 2 x 1 grab. The input offsets step by 4 for RGBA, while the second pixel's output
// starts at 8. The block is therefore 8 + 4 = 12 bytes long, and no entry writes bytes 4 to 7.
const char* const rgbw_patch =
    "<Qelvaroth_DMXPatch><Section SizeX=\"2\" SizeY=\"1\" InFormat=\"RGBA\" OutFormat=\"RGBW\">"
    "<Pixel X=\"0\" Y=\"0\" InputOffset=\"0\" OutputOffset=\"0\"/>"
    "<Pixel X=\"1\" Y=\"0\" InputOffset=\"4\" OutputOffset=\"8\"/>"
    "</Section></Qelvaroth_DMXPatch>";

// Widget ids ("%.6d") are the registry's and differ from load to load:
// numbered in order of first appearance, references must stay the same.
std::string renumber_ids(const std::string& text)
{
    // Six digits match only as a whole quoted value, so other numbers in the text stay as they
    // are.
    static const std::regex id("\"(\\d{6})\"");
    std::map<std::string, int> seen;
    std::string out;
    size_t last = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), id); it != std::sregex_iterator(); ++it) {
        out.append(text, last, static_cast<size_t>(it->position(0)) - last);
        // emplace leaves a known id at its first number, and a new one gets the count of ids seen
        // before it. Thus "000123", "000200", "000123" become "#0", "#1", "#0".
        auto entry = seen.emplace(it->str(1), static_cast<int>(seen.size())).first;
        out += "\"#" + std::to_string(entry->second) + "\"";
        last = static_cast<size_t>(it->position(0) + it->length(0));
    }
    // The text behind the last match; with no match at all this is the whole text.
    out.append(text, last, std::string::npos);
    return out;
}

// The start value is 3 in each element built here; the tests that look at the start rely on that.
// The children are inserted as given, so they must be well-formed XML.
std::string grabber_element(int sendtype, int size_x, int size_y, const std::string& children)
{
    return "<Keystone2Grabber_DMX dmx_start_value=\"3\" dmx_sendtype=\"" + std::to_string(sendtype) +
           "\" size_x=\"" + std::to_string(size_x) + "\" size_y=\"" + std::to_string(size_y) + "\">" + children +
           "</Keystone2Grabber_DMX>";
}
}  // namespace

TEST_F(DmxGrabber, NewGrabberIsAOneByOneDmxSendTypeOfKindNine)
{
    EXPECT_EQ(g->get_kind(), static_cast<unsigned>(qel_kind_grabber_dmx));
    EXPECT_EQ(g->get_element_name(), "DMX Grabber");
    EXPECT_EQ(g->dmx_sendtype, 0);
    EXPECT_EQ(g->dmx_start_value, 0);
    int w = 0, h = 0;
    g->grab_size(w, h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    // The colour matrix and the fixture have to agree with the grab size from the start, not only
    // after the first resize.
    EXPECT_EQ(g->colormatrix().get_width_pixels(), 1);
    EXPECT_EQ(g->fixture().Matrix_XSiyze, 1);
    EXPECT_TRUE(g->readback().four_byte_mode);
}

TEST_F(DmxGrabber, ArtnetQueuesRGBPerPixelFromTheStartUniverseAndDmxQueuesNothing)
{
    // blocks is the number of calls expected at the sink, length the bytes in the single block: 4
    // x 2 pixels of three bytes are 24, 200 x 1 are 600.
    struct send_case {
        int sendtype, start, w, h;
        size_t blocks, length;
    };
    const send_case cases[] = {
        {1, 1, 4, 2, 1, 24},    // alpha dropped
        {1, 5, 200, 1, 1, 600},  // the device splits it: 512 on universe 5, 88 on 6
        {0, 1, 4, 2, 0, 0},
        {0, 0, 200, 1, 0, 0},
    };
    for (const send_case& k : cases) {
        // The same grabber serves all rows, so the blocks of the row before must go first.
        blocks.clear();
        g->dmx_sendtype = k.sendtype;
        g->dmx_start_value = k.start;
        g->set_grab_size(k.w, k.h);
        const std::vector<uint8_t> px = pixels(k.w, k.h, 0xFF, 0x10, 0x00);
        g->deliver(px.data(), px.size());
        ASSERT_EQ(blocks.size(), k.blocks) << "send type " << k.sendtype;
        if (k.blocks == 0) {
            // The fixture got the pixels instead.
            EXPECT_FALSE(g->fixture().subfixtures.empty() && !g->fixture().paired_colors().empty());
            continue;
        }
        // The grabber passes on its start universe and the whole block; nothing is split at 512
        // bytes on this side of the sink.
        EXPECT_EQ(blocks[0].start, k.start);
        ASSERT_EQ(blocks[0].bytes.size(), k.length);
        // The step of three also tests the dropped alpha: were it sent, the fourth byte would be
        // 77 where the next pixel's red is expected.
        for (size_t i = 0; i < k.length; i += 3) {
            EXPECT_EQ(blocks[0].bytes[i], 0xFF);
            EXPECT_EQ(blocks[0].bytes[i + 1], 0x10);
            EXPECT_EQ(blocks[0].bytes[i + 2], 0x00);
        }
    }
}

TEST_F(DmxGrabber, PatchedBlockIsRGBWAtTheOffsetsAndZeroWhereNoEntryWrites)
{
    // Leave a dirty pool block of the size the patch needs, as an earlier
    // user of the pool would (the pool lives on while this test holds it).
    qel_ref<qel_memorypool> pool;
    void* dirty = pool->allocate(12);
    // The pool hands out memory in steps of block_step, so the fill covers a whole step and not
    // just the 12 bytes asked for.
    std::memset(dirty, 0xEE, qel_memorypool::block_step);
    pool->release(dirty);
    const std::string text = grabber_element(1, 2, 1, rgbw_patch);
    TiXmlDocument doc = parse(text);
    g->load_xml(doc.FirstChildElement(), 1);
    ASSERT_EQ(g->patch().table().size(), 2u);
    // The size has to match the block dirtied above, otherwise the deliver below might get other
    // memory and the zero check would prove less.
    ASSERT_EQ(g->patch().outsize(), 12);
    const std::vector<uint8_t> px = pixels(2, 1, 200, 100, 50);
    g->deliver(px.data(), px.size());
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].start, 3);
    // White is the part the three colours share and is taken out of them: for 200, 100, 50 it is
    // 50, which leaves 150, 50, 0, that is 0x96, 0x32, 0x00 and white 0x32. Bytes 4 to 7 would
    // read 0xEE if the block were not cleared before the patch is applied.
    const std::vector<uint8_t> want = {0x96, 0x32, 0x00, 0x32, 0, 0, 0, 0, 0x96, 0x32, 0x00, 0x32};
    EXPECT_EQ(blocks[0].bytes, want);
}

TEST_F(DmxGrabber, APatchThatNoLongerFitsTheGrabIsDroppedWithAReportAndPlainRGBIsSent)
{
    TiXmlDocument doc = parse(grabber_element(1, 2, 1, rgbw_patch));
    g->load_xml(doc.FirstChildElement(), 1);
    ASSERT_FALSE(g->patch().empty());
    {
        qel_report_capture capture;
        // The patch was made for a width of 2, so it cannot serve a width of 3. Resizing itself
        // drops it, before any pixels arrive.
        g->set_grab_size(3, 1);
        EXPECT_FALSE(capture.lines().empty());
    }
    EXPECT_TRUE(g->patch().empty());
    const std::vector<uint8_t> px = pixels(3, 1, 1, 2, 3);
    g->deliver(px.data(), px.size());
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].bytes, (std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 1, 2, 3}));
}

// A grabber saved without a patch holds no patch child: it loads without a
// word, every time its file is loaded; a patch child that is there and
// cannot be used is still reported, once.
TEST_F(DmxGrabber, AGrabberWithoutAPatchLoadsSilentlyAndADamagedPatchIsReported)
{
    g->dmx_sendtype = 1;
    g->set_grab_size(3, 1);
    // Saved from a grabber without a patch. The first two rows below load this text, so writer and
    // reader are tested against each other.
    const std::string own = save(*g);
    EXPECT_EQ(own.find("Qelvaroth_DMXPatch"), std::string::npos);
    TiXmlDocument own_doc = parse(own);

    // An empty element means the grabber's own saved file; the other rows bring their own text.
    // reports is the full list of lines expected.
    struct load_case {
        const char* what;
        std::string element;
        std::vector<std::string> reports;
    };
    const load_case cases[] = {
        {"its own file", "", {}},
        {"its own file again", "", {}},
        {"no patch child", grabber_element(1, 3, 1, ""), {}},
        {"a patch without a section", grabber_element(1, 3, 1, "<Qelvaroth_DMXPatch/>"),
         {"patch_readfile:no section found"}},
        {"a patch for another size", grabber_element(1, 3, 1, rgbw_patch),
         {"patch_readfile:pixel width must be 3 / current size is 2"}},
    };
    for (const load_case& k : cases) {
        SCOPED_TRACE(k.what);
        TiXmlDocument doc = parse(k.element);
        // Either way the pointer leads into a document that lives until the end of this round.
        const TiXmlElement* element = k.element.empty()
                                          ? own_doc.FirstChildElement("root")->FirstChildElement("Keystone2Grabber_DMX")
                                          : doc.FirstChildElement();
        ASSERT_NE(element, nullptr);
        // A new grabber for each row, so a patch or size from the row before cannot influence the
        // load.
        auto grabber = std::make_unique<qel_keystone2grabber_dmx>();
        qel_report_capture capture;
        grabber->load_xml(element, 1);
        // Compared as a whole list: a second report of the same damage fails as much as none.
        EXPECT_EQ(capture.lines(), k.reports);
        EXPECT_TRUE(grabber->patch().empty());
        // The plain RGB layout goes out.
        blocks.clear();
        const std::vector<uint8_t> px = pixels(3, 1, 1, 2, 3);
        grabber->deliver(px.data(), px.size());
        // A patch that could not be used must not stop the output; the grabber sends as if it had
        // none.
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].bytes, (std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 1, 2, 3}));
    }
}

TEST_F(DmxGrabber, TransferTypeQuestion)
{
    struct choice_case {
        int answer;
        int sendtype, start;
        bool size_asked;
    };
    // -1 leaves the new grabber as it was and 0 chooses plain DMX; neither asks for a size. 1
    // chooses Art-Net, which moves the start to universe 1 and goes on to the size question.
    const choice_case cases[] = {{-1, 0, 0, false}, {0, 0, 0, false}, {1, 1, 1, true}};
    for (const choice_case& k : cases) {
        auto grabber = std::make_unique<qel_keystone2grabber_dmx>();
        bool asked = false;
        qel_keystone2grabber_dmx::ask_sendtype = [&] { return k.answer; };
        qel_keystone2grabber::ask_grab_size = [&](int, int, int, int) {
            asked = true;
            return qel_grab_size_answer{true, 4, 2};
        };
        grabber->choose_sendtype();
        EXPECT_EQ(grabber->dmx_sendtype, k.sendtype);
        EXPECT_EQ(grabber->dmx_start_value, k.start);
        EXPECT_EQ(asked, k.size_asked);
        int w = 0, h = 0;
        grabber->grab_size(w, h);
        EXPECT_EQ(w, k.size_asked ? 4 : 1);
        // The colour matrix must follow the answered size, or keep 1 where no size was asked.
        EXPECT_EQ(grabber->colormatrix().get_width_pixels(), w);
    }
}

TEST_F(DmxGrabber, ElementHoldsItsChildrenInOrderAndRoundTripsByteForByte)
{
    g->dmx_sendtype = 1;
    // Differs from the 3 in the element on purpose: the saved start value checked below must come
    // from the load.
    g->dmx_start_value = 2;
    TiXmlDocument doc = parse(grabber_element(1, 2, 1, rgbw_patch));
    g->load_xml(doc.FirstChildElement(), 1);
    // Changed after the load, so the saved text carries something the loaded element did not
    // contain.
    g->fixture().Name = "strip";
    const std::string first = save(*g);
    TiXmlDocument saved = parse(first);
    const TiXmlElement* e = saved.FirstChildElement("root")->FirstChildElement("Keystone2Grabber_DMX");
    ASSERT_NE(e, nullptr);
    std::vector<std::string> children;
    for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
        children.push_back(c->Value());
    // The order of the children is part of the saved form, and the patch comes last.
    EXPECT_EQ(children, (std::vector<std::string>{"QEL_DMX_Fixture", "ColorMatrixControl", "Keystone2Element",
                                                  "Qelvaroth_DMXPatch"}));
    EXPECT_STREQ(e->Attribute("size_x"), "2");
    EXPECT_STREQ(e->Attribute("dmx_start_value"), "3");

    qel_keystone2grabber_dmx other;
    other.load_xml(e, 2);
    // The second grabber's widgets get ids of their own, so the raw texts would differ. After
    // renumbering, the texts match only if values, order and references between ids survived.
    EXPECT_EQ(renumber_ids(save(other)), renumber_ids(first));
}

TEST_F(DmxGrabber, StartValuesFromAFileOutsideTheDialogsRangeAreRefused)
{
    // 511 is the last value accepted. It comes first, so the grabber still holds it when 512 is
    // loaded, and the 0 expected there shows that a refused value resets the start and does not
    // leave the old one.
    const std::pair<const char*, int> cases[] = {{"511", 511}, {"512", 0}, {"-1", 0}, {"2147483647", 0}};
    for (const auto& k : cases) {
        std::string text = grabber_element(0, 1, 1, "");
        // 19 is the length of dmx_start_value="3", quotes included.
        text.replace(text.find("dmx_start_value=\"3\""), 19, std::string("dmx_start_value=\"") + k.first + "\"");
        TiXmlDocument doc = parse(text);
        qel_report_capture capture;
        g->load_xml(doc.FirstChildElement(), 1);
        EXPECT_EQ(g->dmx_start_value, k.second) << k.first;
        // Exactly the refused values are reported; an accepted one loads without a word.
        EXPECT_EQ(capture.lines().empty(), k.second != 0) << k.first;
    }
}

TEST_F(DmxGrabber, SendTypeDmxTakesTheGrabSizeFromTheFixture)
{
    // The element's own 50 x 60 contradicts the fixture's 8 x 3. With send type 0 the fixture
    // decides.
    TiXmlDocument doc = parse(grabber_element(
        0, 50, 60, "<QEL_DMX_Fixture Matrix_XSiyze=\"8\" Matrix_YSiyze=\"3\" Matrix_DMX_Start=\"0\"/>"));
    g->load_xml(doc.FirstChildElement(), 1);
    int w = 0, h = 0;
    g->grab_size(w, h);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 3);
}

TEST_F(DmxGrabber, GrabSizesFromAFileOutsideTheDialogsRangeAreRefused)
{
    struct size_case {
        int sendtype;
        std::string element;
        int w, h;
        bool reported;
    };
    // 4096 is the largest side accepted. One side outside the range refuses the whole size, so
    // 4097 x 2 ends as 0 x 0 and is not cut down to fit. The product of the two large sides would
    // not fit an int. In the last row the size comes through the fixture and meets the same limit.
    const size_case cases[] = {
        {1, grabber_element(1, 4096, 4096, ""), 4096, 4096, false},  // no patch: nothing to report
        {1, grabber_element(1, 4097, 2, ""), 0, 0, true},
        {1, grabber_element(1, 2, -1, ""), 0, 0, true},
        {1, grabber_element(1, 2000000000, 2000000000, ""), 0, 0, true},
        {0, grabber_element(0, 1, 1, "<QEL_DMX_Fixture Matrix_XSiyze=\"100000\" Matrix_YSiyze=\"1\"/>"), 0, 0, true},
    };
    for (const size_case& k : cases) {
        auto grabber = std::make_unique<qel_keystone2grabber_dmx>();
        TiXmlDocument doc = parse(k.element);
        qel_report_capture capture;
        grabber->load_xml(doc.FirstChildElement(), 1);
        // Starts at -1, a value no row expects, so a grab_size that wrote nothing would be
        // noticed.
        int w = -1, h = -1;
        grabber->grab_size(w, h);
        EXPECT_EQ(w, k.w) << k.element;
        EXPECT_EQ(h, k.h) << k.element;
        EXPECT_EQ(grabber->colormatrix().get_width_pixels(), w);
        EXPECT_EQ(!capture.lines().empty(), k.reported) << k.element;
        grabber->set_grab_size(0, 0);
    }
}

TEST_F(DmxGrabber, AReleaseSelectsTheGrabberAndShowsItsPage)
{
    // Extends the recording host to note which element's page was asked for.
    struct grabber_host : recording_host {
        void show_grabber_page(qel_keystone2element* e) override { grabber_pages.push_back(e); }
        std::vector<qel_keystone2element*> grabber_pages;
    } host;
    // Emptied first, so that the grabber can only be selected through the release below.
    clear_keystone_selections();
    qel_mouse_event e;
    e.kind = qel_mouse_release;
    g->handle_mouse_event(e);
    EXPECT_TRUE(qel_selectablepivot<qel_keystone2element>::is_selected(g.get()));
    ASSERT_FALSE(host.grabber_pages.empty());
    EXPECT_EQ(host.grabber_pages.back(), g.get());
    // The selection is static state of the pivot class and outlives this test, so it is emptied
    // while the grabber still exists.
    clear_keystone_selections();
}

TEST_F(DmxGrabber, PageButtonsActOnTheOneSelectedDmxGrabberOnly)
{
    if (!qel_test_toolkit_ready())
        GTEST_SKIP() << "no display";
    qel_keystone2grabbercontrol_dmx page;
    int dialogs = 0;
    // Replaces the modal loop: the opening is counted, and the answer is Cancel, so the dialog
    // changes nothing in the grabber.
    qel_dialogdmxgrabber::set_modal_run([&](qel_dialogdmxgrabber&) {
        ++dialogs;
        return static_cast<int>(wxID_CANCEL);
    });
    qel_temp_dir dir;
    const std::string patch_file = (dir / "two.qeldmxpatch").string();
    qel_write_text_file(patch_file, rgbw_patch);
    g->dmx_sendtype = 1;
    g->set_grab_size(2, 1);
    // Presses the fixture button and then the patch file button. The chosen path is handed over as
    // the button's text, so it has to be set before the report is sent.
    auto press_both = [&] {
        page.on_child_changed({static_cast<float>(page.report_define_fixture), 0.0f, 0.0f, 1.0f});
        page.patch_file_button.set_text(patch_file);
        page.on_child_changed({static_cast<float>(page.report_patch_file), 0.0f, 0.0f, 9.0f});
    };

    clear_keystone_selections();
    press_both();  // nothing selected
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(g->patch().empty());

    qel_keystone2grabber_dmx second;
    qel_selectablepivot<qel_keystone2element>::select(g.get());
    // Held only for the second select(); otherwise that would replace the first selection and the
    // row would test a single grabber.
    qel_ctrl_query = [] { return true; };  // Ctrl adds to the selection
    qel_selectablepivot<qel_keystone2element>::select(&second);
    qel_ctrl_query = [] { return false; };
    press_both();  // two selected
    EXPECT_EQ(dialogs, 0);
    // Had the page taken either grabber of the two, a dialog would have been counted or, for g,
    // the patch loaded.
    EXPECT_TRUE(g->patch().empty());

    clear_keystone_selections();
    qel_selectablepivot<qel_keystone2element>::select(g.get());
    press_both();
    EXPECT_EQ(dialogs, 1);
    // The patch is made for 2 x 1, the size set above, so with a single grabber selected both its
    // entries are taken.
    EXPECT_EQ(g->patch().table().size(), 2u);
    // TearDown does not reset this hook, and the lambda refers to a local of this test, so it has
    // to go here.
    qel_dialogdmxgrabber::set_modal_run(nullptr);
    clear_keystone_selections();
}

TEST_F(DmxGrabber, FixtureDialogOkTakesTheStartAndForSendTypeDmxTheGrabSize)
{
    if (!qel_test_toolkit_ready())
        GTEST_SKIP() << "no display";
    // The dialog is filled with the same values each time; start, w and h are what the grabber
    // must hold afterwards.
    struct dialog_case {
        int sendtype;
        int answer;
        int start, w, h;
    };
    // A new grabber has start 0 and size 1 x 1. OK takes start 5 in both modes, but the 8 x 2 only
    // with send type 0; Cancel drops all three values.
    const dialog_case cases[] = {
        {0, wxID_OK, 5, 8, 2},
        {1, wxID_OK, 5, 1, 1},  // Art-Net mode: only the start universe
        {0, wxID_CANCEL, 0, 1, 1},
    };
    for (const dialog_case& k : cases) {
        auto grabber = std::make_unique<qel_keystone2grabber_dmx>();
        grabber->dmx_sendtype = k.sendtype;
        // Plays the user: fills the dialog's fields, then answers with the row's button.
        qel_dialogdmxgrabber::set_modal_run([&](qel_dialogdmxgrabber& d) {
            d.size_x->SetValue(8);
            d.size_y->SetValue(2);
            d.start->SetValue(5);
            return k.answer;
        });
        grabber->open_fixture_dialog();
        qel_dialogdmxgrabber::set_modal_run(nullptr);
        EXPECT_EQ(grabber->dmx_start_value, k.start);
        int w = 0, h = 0;
        grabber->grab_size(w, h);
        EXPECT_EQ(w, k.w) << "send type " << k.sendtype << " answer " << k.answer;
        EXPECT_EQ(h, k.h);
        EXPECT_EQ(grabber->colormatrix().get_width_pixels(), w);
    }
}

TEST_F(DmxGrabber, AnElementPartThatFailsAfterNamingAnotherKindLeavesTheGrabberItsKind)
{
    // One corner of four, and a type of another kind read before the
    // failure: the grabber must stay what it is, or a save and reload turns
    // it into another element.
    const std::string broken = "<Keystone2Element inumpivots=\"2\" type=\"11\"><Keystone2Pivot/></Keystone2Element>";
    {
        TiXmlDocument doc = parse("<Keystone2Grabber_DMX dmx_start_value=\"0\" dmx_sendtype=\"1\" size_x=\"2\" "
                                  "size_y=\"2\">" + broken + "</Keystone2Grabber_DMX>");
        qel_report_capture capture;
        g->load_xml(doc.FirstChildElement(), 1);
        EXPECT_EQ(g->get_kind(), static_cast<unsigned>(qel_kind_grabber_dmx));
    }
    {
        // The same broken part inside another grabber class, which has to keep its own kind as
        // well.
        qel_keystone2grabber_kuma kuma;
        TiXmlDocument doc =
            parse("<Keystone2Grabber_KUMA grabsize_x=\"2\" grabsize_y=\"2\">" + broken + "</Keystone2Grabber_KUMA>");
        qel_report_capture capture;
        kuma.load_xml(doc.FirstChildElement(), 1);
        EXPECT_EQ(kuma.get_kind(), static_cast<unsigned>(qel_kind_grabber_kuma));
    }
}

// The frames go on while the grabber's dialogs are open, and with them the
// show: a keystone load may remove the grabber before the dialog is
// answered. The answer then touches nothing of it (its memory is filled
// with a mark when it goes, and the mark stays).
TEST_F(DmxGrabber, AGrabberRemovedWhileItsDialogIsOpenIsLeftAlone)
{
    if (!qel_test_toolkit_ready())
        GTEST_SKIP() << "no display";
    // The test provides the memory itself, so it may still be read after the grabber in it is
    // destroyed; with heap memory that would not be allowed. It is aligned for the class because
    // the grabber is built in it by placement new.
    alignas(qel_keystone2grabber_dmx) static unsigned char storage[sizeof(qel_keystone2grabber_dmx)];
    qel_keystone2grabber_dmx* grabber = nullptr;
    // Stands for the keystone load that removes the grabber. The destructor is called by hand
    // because the storage is not from new, and the fill then covers the whole object.
    auto remove = [&] {
        grabber->~qel_keystone2grabber_dmx();
        std::memset(storage, 0xA5, sizeof storage);
    };
    // For each dialog, one function installs an answer that first removes the grabber, and the
    // other opens the dialog through the grabber. Both refer to the test's locals, so they see the
    // grabber built for the current row.
    const struct {
        const char* dialog;
        std::function<void()> answer_after_removing;  // installs the answer
        std::function<void()> open;
    } rows[] = {
        {"fixture",
         [&] {
             qel_dialogdmxgrabber::set_modal_run([&](qel_dialogdmxgrabber& d) {
                 d.size_x->SetValue(8);
                 d.start->SetValue(5);
                 remove();
                 // OK is the hard case: it is the answer that would otherwise write the start
                 // value and the size into the grabber.
                 return wxID_OK;
             });
         },
         [&] { grabber->open_fixture_dialog(); }},
        {"transfer type",
         [&] {
             qel_keystone2grabber_dmx::ask_sendtype = [&] {
                 remove();
                 // Art-Net is the answer that would go on to store the send type and ask for a
                 // size.
                 return static_cast<int>(qel_keystone2grabber_dmx::send_artnet);
             };
         },
         [&] { grabber->choose_sendtype(); }},
        {"grab size",
         [&] {
             qel_keystone2grabber::ask_grab_size = [&](int, int, int, int) {
                 remove();
                 return qel_grab_size_answer{true, 4, 2};
             };
         },
         [&] { grabber->open_settings_dialog(); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.dialog);
        // The storage is free again at this point, since the answer in the round before has
        // destroyed its grabber.
        grabber = new (storage) qel_keystone2grabber_dmx();
        r.answer_after_removing();
        r.open();
        // The hooks are emptied before the next row, so each dialog is answered by its own row's
        // lambda alone.
        qel_dialogdmxgrabber::set_modal_run(nullptr);
        qel_keystone2grabber_dmx::ask_sendtype = nullptr;
        qel_keystone2grabber::ask_grab_size = nullptr;
        size_t touched = 0;
        // Any byte that no longer holds the mark was written after the removal, by the code that
        // runs once the dialog has returned.
        for (unsigned char b : storage)
            touched += b != 0xA5 ? 1 : 0;
        EXPECT_EQ(touched, 0u);
    }
}
