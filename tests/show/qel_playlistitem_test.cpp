// One playlist cell on its own: its element (golden text, round trip, what
// reading takes and ignores), dates past 2038, condition words saved under
// one language and run under another, copying and moving a cell onto
// another, clearing, the condition texts it arms on a clip and the time it
// shows.
#include "core/qel_messagebox.h"
#include "core/qel_modifier_keys.h"
#include "show/qel_playlistitem.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_locale.h"
#include "support/qel_test_toolkit.h"
#include "widgets/qel_widget_fixture.h"

#include <gtest/gtest.h>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tinyxml.h>
#include <wx/defs.h>
#include <wx/intl.h>
#include <wx/translation.h>

namespace {
// Checks a single cell with no grid around it, mostly by writing it with save_xml() and reading
// the element back with load_xml(). The fixture replaces three global hooks, the wall clock, the
// Shift key and the question box, with ones that answer from its own members, so a test steers a
// cell by setting shift and answer. The hooks point into the fixture and must be removed in
// TearDown. Since a new cell takes its default date from the clock hook, this constant also turns
// up as the expected date wherever an element gives none.
constexpr int64_t fixed_now_ms = 1700000000123;  // 2023-11-14 22:13:20.123 UTC

class PlaylistItem : public testing::Test {
protected:
    void SetUp() override
    {
        qel_playlistitem::wall_clock_hook = [] { return fixed_now_ms; };
        // Captures this rather than a value, so a test can change shift or answer after SetUp and
        // the next call sees it.
        qel_shift_query = [this] { return shift; };
        // The caption is kept so that a test can tell what was asked and how often. The previous
        // function is saved for TearDown.
        old_question = qel_set_question_function([this](const std::string&, const std::string& caption, long) {
            questions.push_back(caption);
            return answer;
        });
    }
    void TearDown() override
    {
        // These lambdas refer to this fixture object, which is destroyed after the test; leaving
        // them in place would give the next caller a dangling pointer.
        qel_set_question_function(old_question);
        qel_shift_query = nullptr;
        qel_playlistitem::wall_clock_hook = nullptr;
    }

    // Column 1 and row 2, which appear as PosCol and PosRow in the golden element.
    std::unique_ptr<qel_playlistitem> item() { return std::make_unique<qel_playlistitem>(nullptr, 1, 2); }
    // The element the item writes, as text.
    static std::string element_text(qel_playlistitem& it)
    {
        // save_xml() appends to a parent that owns the new element, so its text is copied out
        // before the parent goes. TinyXML's stream output puts it on one line without indentation.
        TiXmlElement parent("p");
        it.save_xml(&parent);
        std::string out;
        out << *parent.FirstChildElement();
        return out;
    }
    static std::unique_ptr<TiXmlElement> parse(const std::string& text)
    {
        TiXmlDocument doc;
        doc.Parse(text.c_str());
        EXPECT_TRUE(doc.RootElement()) << text;
        // The document owns its root, so a clone is handed out that outlives it. Text that does
        // not parse fails the test and gives an empty pointer.
        return std::unique_ptr<TiXmlElement>(doc.RootElement() ? doc.RootElement()->Clone()->ToElement() : nullptr);
    }

    // A member, so it outlives the cells, which are locals of the test bodies.
    registry_fixture registry;  // cells are registered widgets
    bool shift = false;
    // With No as the default, a cell is copied or moved only in a test that asks for it.
    int answer = wxID_NO;
    std::vector<std::string> questions;
    qel_question_function old_question;
};

// A German catalogue for the condition words, installed for one scope.
class german_words {
public:
    explicit german_words(const std::filesystem::path& dir)
    {
        // The folder layout in which the wx file loader looks for a catalogue: prefix, language,
        // LC_MESSAGES, then the domain name.
        const std::filesystem::path messages = dir / "de" / "LC_MESSAGES";
        std::filesystem::create_directories(messages);
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete on disk before msgfmt reads it. The charset header is needed for the umlauts.
        std::ofstream(dir / "qeltest.po") << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                                             "msgid \"Before\"\nmsgstr \"Vorher\"\n"
                                             "msgid \"After\"\nmsgstr \"Nachher\"\n"
                                             "msgid \"Go back\"\nmsgstr \"Zurück\"\n"
                                             "msgid \"Go forward\"\nmsgstr \"Vorwärts\"\n";
        const std::string command =
            "msgfmt -o '" + (messages / "qeltest.mo").string() + "' '" + (dir / "qeltest.po").string() + "'";
        // False as well when msgfmt is not installed; the test then stops at its check of ok.
        ok = std::system(command.c_str()) == 0;
        auto* translations = new wxTranslations;
        // wx takes ownership of the object and deletes it at the next Set(), which the destructor
        // calls with null.
        wxTranslations::Set(translations);
        wxFileTranslationsLoader::AddCatalogLookupPathPrefix(dir.string());
        // The language has to be set first, since AddCatalog() loads the file for the language in
        // force.
        translations->SetLanguage("de");
        ok = ok && translations->AddCatalog("qeltest");
    }
    ~german_words() { wxTranslations::Set(nullptr); }
    bool ok = false;
};

TEST_F(PlaylistItem, ADefaultCellWritesTheGoldenElementUnderACommaLocale)
{
    // Copied into a string, because a later setlocale() call may overwrite the text its pointer
    // refers to.
    const std::string old_locale = std::setlocale(LC_NUMERIC, nullptr);
    const std::string locales = qel_comma_locale_dir();
    // glibc looks for locales in LOCPATH, so it must be set before the setlocale() call that needs
    // it.
    if (!locales.empty())
        setenv("LOCPATH", locales.c_str(), 1);
    const bool comma = std::setlocale(LC_NUMERIC, qel_comma_locale_name()) != nullptr;
    auto it = item();
    // A value with a fraction: written through the comma locale it would come out as 0,25.
    it->FadeTargetValue = 0.25;
    const std::string text = element_text(*it);
    // Restored before the comparison, so a failure cannot leave the comma locale to later tests.
    std::setlocale(LC_NUMERIC, old_locale.c_str());
    // Date and time are written in whole seconds: the clock's 1700000000123 ms becomes 1700000000,
    // and the default time is 86399, which is 23:59:59.
    EXPECT_EQ(text,
              "<PlaylistItem PosCol=\"1\" PosRow=\"2\" Type=\"0\" FadeInTime=\"1000\" FadeOutTime=\"1000\" "
              "PreloadIndex=\"-33\" ClearOnEnd=\"1\" FadeTargetTime=\"1000\" RepeatPlayback=\"0\" "
              "FadeTargetValue=\"0.25\" Comment=\"\" IOCommand=\"\" ClipPlayMode=\"oneshot\" "
              "ClipTriggerMode=\"manual\" KeystoneFilename=\"\" PreloadIndexString=\"\" "
              "CondBackforthToken=\"Go back\" CondJumpAmount=\"0\" CondJumpAmountString=\"\" "
              "CondSwitchToken=\"Before\" CondActionToken=\"\" CondDateToken=\"1700000000\" "
              "CondTimeToken=\"86399\" />");
    // The text has been compared by now. The skip only records that the comma case could not be
    // tried.
    if (!comma)
        GTEST_SKIP() << "no comma-decimal locale here: written in the C locale only";
}

TEST_F(PlaylistItem, EveryFieldRoundTrips)
{
    auto a = item();
    a->set_text("Finale");
    a->Type = qel_playlistitem::type_date_condition;
    a->FadeInTime = 250;
    a->FadeOutTime = 0;
    a->RepeatPlayback = 3;
    a->ClearOnEnd = false;
    a->ClipPlayMode = "loop";
    a->ClipTriggerMode = "manual, end clip";
    a->IOCommand = "Midi 0/7 0.99";
    a->KeystoneFilename = "show.qelkeystone2";
    a->PreloadIndex = 12;
    a->CondJumpAmount = 4;
    a->FadeTargetTime = 4500;
    a->FadeTargetValue = 0.125;
    a->CondSwitchToken = "After";
    a->CondActionToken = "anything";
    a->CondBackforthToken = "Go forward";
    // This and the time below are whole seconds; the element has no room for milliseconds, so a
    // remainder would not come back.
    a->CondDateToken = 2240000000000;  // 2040-12-24, past 32-bit seconds
    a->CondTimeToken = 45296000;       // 12:34:56
    TiXmlElement parent("p");
    a->save_xml(&parent);
    auto b = std::make_unique<qel_playlistitem>(nullptr, 0, 0);
    b->load_xml(parent.FirstChildElement("PlaylistItem"), 0);
    // Checked directly, because comparing the two elements cannot reveal a field that is never
    // written: it would be missing from both.
    EXPECT_EQ(b->get_text(), "Finale");
    EXPECT_EQ(b->CondDateToken, 2240000000000);
    EXPECT_EQ(b->CondTimeToken, 45296000);
    // Everything but the place: the same element.
    b->PosCol = a->PosCol;
    b->PosRow = a->PosRow;
    EXPECT_EQ(element_text(*b), element_text(*a));
}

TEST_F(PlaylistItem, ReadingTakesWhatTheElementHoldsAsATable)
{
    struct row {
        const char* element;
        int type, preload, fade_in;
        int64_t date_ms;
        const char* io;
    };
    // A missing or unreadable date leaves the default with its milliseconds, 1700000000123. The
    // pool "3-3" holds a single number, which makes the draw predictable: 3 replaces the 9.
    const row rows[] = {
        // Only a type and a command: every other field at its default.
        {"<PlaylistItem Type=\"5\" IOCommand=\"DMX 255\"/>", 5, -33, 1000, fixed_now_ms, "DMX 255"},
        // Before 1970 is written as -1 and reads as one second before.
        {"<PlaylistItem CondDateToken=\"-1\"/>", 0, -33, 1000, -1000, ""},
        // No preload (-33) is not read back; a pool overrides the number.
        {"<PlaylistItem PreloadIndex=\"-33\"/>", 0, -33, 1000, fixed_now_ms, ""},
        {"<PlaylistItem PreloadIndex=\"9\" PreloadIndexString=\"3-3\"/>", 0, 3, 1000, fixed_now_ms, ""},
        // 2040: 64-bit seconds.
        {"<PlaylistItem CondDateToken=\"2240000000\" FadeInTime=\"7\"/>", 0, -33, 7, 2240000000000, ""},
        // Not a number: kept.
        {"<PlaylistItem CondDateToken=\"2040-01-01\"/>", 0, -33, 1000, fixed_now_ms, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.element);
        auto it = item();
        // The parsed element lives only until the end of this statement.
        it->load_xml(parse(r.element).get(), 0);
        EXPECT_EQ(it->Type, r.type);
        EXPECT_EQ(it->PreloadIndex, r.preload);
        EXPECT_EQ(it->FadeInTime, r.fade_in);
        EXPECT_EQ(it->CondDateToken, r.date_ms);
        EXPECT_EQ(it->IOCommand, r.io);
        // No row names these two fields, so they must still hold their defaults after each read.
        EXPECT_EQ(it->ClipTriggerMode, "manual");
        EXPECT_EQ(it->CondTimeToken, qel_playlistitem::default_time_ms);
    }
    // A date before 1970 is written as -1.
    auto early = item();
    // One day before 1970. The exact date is lost in the file: -1 reads back as -1000 ms, as in
    // the table above.
    early->CondDateToken = -86400000;
    EXPECT_NE(element_text(*early).find("CondDateToken=\"-1\""), std::string::npos);
}

TEST_F(PlaylistItem, ConditionWordsSavedUnderOneLanguageRunUnderAnother)
{
    ASSERT_TRUE(qel_test_toolkit_ready());  // translations live in the application
    qel_temp_dir dir;
    // Declared outside the block, so the text outlives the catalogue and is read back without it.
    std::string saved;
    {
        german_words german(dir.path());
        ASSERT_TRUE(german.ok) << "msgfmt or the catalogue failed";
        ASSERT_EQ(qel_playlistitem::shown_condition_word("After"), "Nachher");
        // Set under German through the lists (which show translated words).
        auto it = item();
        it->Type = qel_playlistitem::type_time_condition;
        // Turns the translated word back into the English one, which is what the cell stores and
        // compares.
        it->CondSwitchToken = qel_playlistitem::condition_word("Nachher");
        it->CondBackforthToken = qel_playlistitem::condition_word("Vorwärts");
        saved = element_text(*it);
        // A file that carries the words translated reads as their meaning.
        auto old = item();
        old->load_xml(parse("<PlaylistItem CondSwitchToken=\"Nachher\" CondBackforthToken=\"Vorwärts\"/>").get(), 0);
        EXPECT_EQ(old->CondSwitchToken, "After");
        EXPECT_EQ(old->CondBackforthToken, "Go forward");
    }
    EXPECT_NE(saved.find("CondSwitchToken=\"After\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("CondBackforthToken=\"Go forward\""), std::string::npos) << saved;
    // Read back without the catalogue, "After 00:00:01" holds in the
    // evening of the fixed clock.
    auto it = item();
    it->load_xml(parse(saved).get(), 0);
    // One second after midnight. The fixed clock's 22:13:20 UTC is later than that in any
    // whole-hour time zone, so the test need not set TZ.
    it->CondTimeToken = 1000;
    EXPECT_EQ(it->CondSwitchToken, "After");
    // Called directly, since no grid runs this cell; the result is left in fired.
    it->test_time_condition();
    EXPECT_TRUE(it->fired);
}

TEST_F(PlaylistItem, CopyAndMoveOntoAnotherCell)
{
    struct row {
        int answer;
        bool shift;
        bool target_changed, source_reset;
    };
    const row rows[] = {
        {wxID_YES, false, true, true},   // a move
        {wxID_YES, true, true, false},   // Shift: a copy
        {wxID_NO, false, false, false},  // nothing
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.answer << " shift " << r.shift);
        answer = r.answer;
        // Reaches the cell through the Shift hook of SetUp; copy_from() takes no argument for it.
        shift = r.shift;
        questions.clear();
        auto source = std::make_unique<qel_playlistitem>(nullptr, 0, 1);
        source->Type = qel_playlistitem::type_io_command;
        source->IOCommand = "DMX 255";
        source->set_text("lights");
        source->PreloadIndexString = "4-4";
        auto target = std::make_unique<qel_playlistitem>(nullptr, 2, 5);
        // The return value tells whether the target was changed, not whether the source was
        // emptied.
        EXPECT_EQ(target->copy_from(source.get()), r.target_changed);
        // Asked exactly once, with or without Shift, and before anything changes: after a No both
        // cells are as they were.
        EXPECT_EQ(questions, std::vector<std::string>{"Copy/Move entry?"});
        EXPECT_EQ(target->IOCommand, r.target_changed ? "DMX 255" : "");
        EXPECT_EQ(target->get_text(), r.target_changed ? "lights" : "");
        // The target keeps its own place; taking over the source's 0/1 would give two cells the
        // same position.
        EXPECT_EQ(target->PosCol, 2);
        EXPECT_EQ(target->PosRow, 5);
        // 5 is type_io_command, the type given above, and 0 is the type of an emptied cell.
        EXPECT_EQ(source->Type, r.source_reset ? 0 : 5);
        EXPECT_EQ(source->get_text(), r.source_reset ? "" : "lights");
    }
}

TEST_F(PlaylistItem, ClearingEmptiesBothPools)
{
    auto it = item();
    // Both pools are filled so that reset() has something to clear. A pool left behind would win
    // over a fixed number when the cell is read, as "3-3" wins over 9 in the reading table.
    it->PreloadIndexString = "1-8";
    it->CondJumpAmountString = "2x3";
    it->Type = qel_playlistitem::type_trigger_clip;
    it->reset();
    EXPECT_EQ(it->PreloadIndexString, "");
    EXPECT_EQ(it->CondJumpAmountString, "");
    // Given a fixed number again, that number is what a later row uses.
    it->PreloadIndex = 5;
    // With no pool there is nothing to draw from, so leaving the cell must not touch the number.
    it->leave();
    EXPECT_EQ(it->PreloadIndex, 5);
    TiXmlElement parent("p");
    it->save_xml(&parent);
    auto back = item();
    back->load_xml(parent.FirstChildElement(), 0);
    EXPECT_EQ(back->PreloadIndex, 5);
}

TEST_F(PlaylistItem, ConditionTextsArmedOnTheClip)
{
    struct row {
        const char* mode;
        int repeat, fade_out;
        bool still;
        int event;
        const char* text;
    };
    // Outside the manual modes the end is multiplied by RepeatPlayback + 1. With a clip of 4000
    // ms, 40 ms frames, 2 repeats and a fade of 500, event 17 holds from 12000 - 80 - 500 = 11420
    // ms and event 18, without the fade, from 11920. A still drops the two-frame margin. "manual"
    // ignores the repeats, and "manual, end clip" goes by the position within the clip, using the
    // two-frame margin only when there is no fade.
    const row rows[] = {
        {"default", 0, 1000, false, 17, "(progress_as_ms)>=(end_as_ms*1- one_frame_in_ms*2)-1000"},
        {"default", 0, 1000, true, 17, "(progress_as_ms)>=(end_as_ms*1)-1000"},
        {"auto", 2, 500, false, 17, "(progress_as_ms)>=(end_as_ms*3- one_frame_in_ms*2)-500"},
        {"auto", 2, 500, false, 18, "(progress_as_ms)>=(end_as_ms*3- one_frame_in_ms*2)"},
        {"manual", 4, 1000, true, 17, "(progress_as_ms)>=(end_as_ms)-1000"},
        {"manual, end clip", 0, 300, false, 20, "(position_as_ms)>=(end_as_ms - 300)"},
        {"manual, end clip", 0, 0, false, 20, "(position_as_ms)>=(end_as_ms - one_frame_in_ms*2)"},
    };
    // A new cell for each row, so no setting is carried over; clip_condition() needs no running
    // clip to build its text.
    for (const row& r : rows) {
        auto it = item();
        it->ClipTriggerMode = r.mode;
        it->RepeatPlayback = r.repeat;
        it->FadeOutTime = r.fade_out;
        EXPECT_EQ(it->clip_condition(r.event, r.still), r.text);
    }
}

TEST_F(PlaylistItem, AFadeCellShowsItsFadeTime)
{
    auto it = item();
    it->Type = qel_playlistitem::type_fade_clip;
    // Three different times, so a result taken from the wrong field shows up.
    it->FadeInTime = 3000;
    it->FadeOutTime = 2000;
    it->FadeTargetTime = 700;
    EXPECT_EQ(it->get_time_ms(), 700);
    it->Type = qel_playlistitem::type_auto_advance;
    EXPECT_EQ(it->get_time_ms(), 700);
    it->Type = qel_playlistitem::type_io_command;
    // Neither a clip nor a fade to show, so it is 0 although all three times are still set.
    EXPECT_EQ(it->get_time_ms(), 0);
}
}  // namespace
