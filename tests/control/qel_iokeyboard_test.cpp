// The keyboard device: which key events post what, and the key texts that
// mapping files and simulated events store.
#include "qel_io_fixture.h"

#include "control/qel_control_globals.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_osc.h"
#include "support/qel_test_net.h"
#include "support/qel_test_osc_wire.h"
#include "widgets/qel_spinctrl.h"

#include <wx/event.h>

namespace {
class Keyboard : public io_fixture {
protected:
    Keyboard() { keyboard.add_listener(&heard); }
    // The hook is static and outlives the fixture. A test's hook may refer to its own locals, so
    // it must not stay in place for the next test.
    ~Keyboard() override { qel_iokeyboard::kiosk_mode = nullptr; }

    struct key {
        int code;
        bool shift, ctrl, down;
    };
    // Sends the keys, one frame each, and returns what was dispatched.
    std::vector<heard_event> type(const std::vector<key>& keys)
    {
        // Only the record is cleared. The keyboard's memory of held keys carries over from one
        // call to the next, and some tests depend on that.
        heard.events.clear();
        for (const key& k : keys) {
            keyboard.key_event(k.code, k.shift, k.ctrl, k.down);
            // Dispatches after each key, so the record shows what every single key event posted,
            // in order.
            keyboard.process();
        }
        return heard.events;
    }

    qel_iokeyboard keyboard;
    recording_listener heard;
};

// The first number of a pair is the modifiers, 1 for Shift plus 2 for Ctrl, and the second is the
// key code. A press has the value 1 and a release 0.
heard_event press(int a, int b) { return {a, b, 1.0f, 1, 2}; }
heard_event release(int a, int b) { return {a, b, 0.0f, 1, 2}; }
}

TEST_F(Keyboard, KeyEventsPostTheirPairsOncePerChange)
{
    struct key_case {
        const char* what;
        std::vector<key> keys;
        std::vector<heard_event> expected;
    };
    // In the first case the second and third press find the key already held, and the second
    // release finds nothing held, so five key events leave two posts. Ctrl+Shift+F1 gives 1 + 2 =
    // 3 with code 340.
    const key_case cases[] = {
        {"auto-repeat posts the first press only", {{97, 0, 0, 1}, {97, 0, 0, 1}, {97, 0, 0, 1}, {97, 0, 0, 0}, {97, 0, 0, 0}},
         {press(0, 97), release(0, 97)}},
        {"Shift+a", {{97, 1, 0, 1}, {97, 1, 0, 0}}, {press(1, 97), release(1, 97)}},
        {"Ctrl+Shift+F1", {{340, 1, 1, 1}}, {press(3, 340)}},
        {"bare Shift and Ctrl post nothing", {{306, 1, 0, 1}, {308, 0, 1, 1}, {306, 0, 0, 0}, {308, 0, 0, 0}}, {}},
        {"Alt alone", {{307, 0, 0, 1}}, {press(0, 307)}},
        // Shift pressed while b is held: the release comes with Shift and
        // lets go of the plain press too, so the next plain press posts.
        {"a modifier changed while a key is held",
         {{98, 0, 0, 1}, {98, 1, 0, 0}, {98, 0, 0, 1}},
         {press(0, 98), release(0, 98), release(1, 98), press(0, 98)}},
    };
    // All cases share one keyboard, and F1 and Alt are still held after theirs. A new case should
    // use codes whose state is known at that point.
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(type(c.keys), c.expected);
    }
}

TEST_F(Keyboard, KioskModeAndAFocusedSpinControlTakeEveryKey)
{
    bool kiosk = true;
    qel_iokeyboard::kiosk_mode = [&] { return kiosk; };
    EXPECT_TRUE(type({{97, 0, 0, 1}}).empty());
    kiosk = false;
    // Had the press taken by kiosk mode been remembered, this one would count as auto-repeat and
    // post nothing.
    EXPECT_EQ(type({{97, 0, 0, 1}}), std::vector<heard_event>{press(0, 97)})
        << "the key state did not change while the keys were taken";

    qel_spinctrl spin;
    qel_mouse_event click;
    click.kind = qel_mouse_press;
    // The mouse press gives the control the focus, which is shared by all spin controls; it has to
    // be cleared before keys reach the device again.
    spin.handle_mouse_event(click);
    ASSERT_EQ(qel_spinctrl::focused(), &spin);
    EXPECT_TRUE(type({{97, 0, 0, 0}, {98, 0, 0, 1}}).empty());
    qel_spinctrl::clear_focus();
    // The release sent during the focus was ignored, so key 97 still counts as held and its
    // release is posted now.
    EXPECT_EQ(type({{97, 0, 0, 0}}), std::vector<heard_event>{release(0, 97)});
}

TEST_F(Keyboard, TheToolkitsKeyEventIsRead)
{
    wxKeyEvent down(wxEVT_KEY_DOWN);
    down.m_keyCode = 'a';
    down.SetShiftDown(true);
    // The code and Shift come from the toolkit's event, while the second argument says whether the
    // key went down.
    keyboard.key_event(down, true);
    keyboard.process();
    EXPECT_EQ(heard.events, std::vector<heard_event>{press(1, 97)});
}

TEST_F(Keyboard, KeyTextsAndTheirPairs)
{
    struct to_text {
        int a, b;
        const char* text;
    };
    // With -33 for both numbers the text is "--/--". With a real key, -33 reads like 3, both of
    // its low bits being set, and gives both modifiers.
    const to_text texts[] = {
        {3, 340, "(shift+)(ctrl+)(f1)"}, {1, 97, "(shift+)a"},       {0, 380, "(numpgup)"},
        {0, 381, "(numgdown)"},          {0, 49, "1"},               {-33, -33, "--/--"},
        {-33, 97, "(shift+)(ctrl+)a"},   {2, 32, "(ctrl+)(space)"},  {0, 333, "(num9)"},
        {0, 363, "(f24)"},               {0, 392, "(numdivide)"},
    };
    for (const to_text& t : texts)
        EXPECT_EQ(keyboard.key_to_text(t.a, t.b), t.text) << t.a << ", " << t.b;

    struct to_key {
        const char* text;
        int a, b;
    };
    // Modifiers are read in either order, and case is kept: "A" is 65. A text that matches no name
    // falls back to its first byte: "(unknown)" gives 40, the bracket, and 0xC3 gives 195 - 256 =
    // -61 as a signed char.
    const to_key keys[] = {
        {"(shift+)(ctrl+)(f1)", 3, 340}, {"(ctrl+)(shift+)(f1)", 3, 340}, {"(ctrl+)(shift+)a", 3, 97},
        {"(numprior)", 0, 380},          {"(numpgup)", 0, 380},           {"", 0, 0},
        {"A", 0, 65},                    {"(shift+)a", 1, 97},            {"(unknown)", 0, 40},
        {"\xc3\xa9", 0, -61},
    };
    for (const to_key& k : keys) {
        // Starting at 7 exposes a pair that was left unwritten; even the empty text must set both
        // numbers to 0.
        int a = 7, b = 7;
        keyboard.text_to_key(k.text, a, b);
        EXPECT_EQ(std::make_pair(a, b), std::make_pair(k.a, k.b)) << k.text;
    }
}

TEST_F(Keyboard, EveryKeyNameReadsBackToItsCode)
{
    const std::vector<std::string> names = keyboard.get_key_names();
    // The exact count makes an added or dropped key name show up here.
    ASSERT_EQ(names.size(), 101u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const std::string& name : names) {
        int a = -1, b = -1;
        keyboard.text_to_key(name, a, b);
        EXPECT_EQ(a, 0) << name;
        EXPECT_GE(b, 8) << name;
        int a2 = -1, b2 = -1;
        keyboard.text_to_key(keyboard.key_to_text(3, b), a2, b2);
        // Codes are compared and not names, since two names can share a code, as "(numprior)" and
        // "(numpgup)" do with 380.
        EXPECT_EQ(std::make_pair(a2, b2), std::make_pair(3, b)) << name;
    }
}

TEST_F(Keyboard, EveryKeyIsForwardedToAnotherMachineAndPostedThereAsItWas)
{
    // Forwarding writes "Keyboard KEY VALUE TYPE" texts, which the receiving
    // side splits at commas: the comma key must survive the trip, and the
    // plain comma of maps and older texts still reads.
    const std::string own = qel_test_loopback_address();
    // Opened before the settings are written, because its port number goes into them; the sender
    // is created only after that.
    qel_udp_peer far_side(own);
    config->set_string("/osc/broadcast/", "address", own);
    config->set_int("/osc/receiving/", "port", far_side.port());
    config->set_bool("/osc/broadcast/", "distribute_io_events", true);
    qel_osc osc;
    // The simulated event is given as text only, so it finds its device through this global.
    g_iokeyboard = &keyboard;
    const std::pair<int, int> pairs[] = {{0, ','}, {1, ','}, {3, ','}, {0, 'a'}, {2, 32}, {0, 340}};
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(keyboard.key_to_text(a, b));
        osc.distribute_io_event("Keyboard", keyboard.key_to_text(a, b), 1.0f, 1, 2);
        const auto packet = far_side.receive();
        ASSERT_TRUE(packet);
        const std::vector<std::string> sent = qel_osc_flatten(*packet);
        ASSERT_EQ(sent.size(), 1u);
        const std::string head = "/qel/io/simulate s";
        // Searching backwards from position 0 can match only at the start, so this checks the
        // prefix: the address and the type tag for a single string.
        ASSERT_EQ(sent[0].rfind(head, 0), 0u) << sent[0];
        heard.events.clear();
        // What follows the prefix is the text the other machine would receive. Feeding it back in
        // must post the same pair, as in 1 and 44 for Shift with the comma.
        simulate_event(sent[0].substr(head.size()));
        keyboard.process();
        EXPECT_EQ(heard.events, std::vector<heard_event>{press(a, b)}) << sent[0];
    }
    g_iokeyboard = nullptr;

    for (const char* text : {",", "(comma)"}) {
        int a = 7, b = 7;
        keyboard.text_to_key(text, a, b);
        EXPECT_EQ(std::make_pair(a, b), std::make_pair(0, 44)) << text;
        keyboard.text_to_key(std::string("(shift+)") + text, a, b);
        EXPECT_EQ(std::make_pair(a, b), std::make_pair(1, 44)) << text;
    }
    // Since the text here is a plain comma, whatever protects it on the way has to happen in the
    // forwarding and not in key_to_text.
    EXPECT_EQ(keyboard.key_to_text(0, 44), ",") << "maps keep the plain comma";
}
