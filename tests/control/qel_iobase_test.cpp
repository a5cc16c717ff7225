// The device base: pending events, their dispatch to listeners, learn
// windows and receivers, the OSC distribution, and the configuration node.
#include "qel_io_fixture.h"

#include "support/qel_test_toolkit.h"
#include "widgets/qel_slider.h"

#include <tinyxml.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <utility>
#include <thread>

namespace {
class IoDevice : public io_fixture {};

// A receiver that posts into the device that drives it.
class posting_listener : public qel_iolistener {
public:
    explicit posting_listener(qel_iobase& device) : device_(device) {}
    void handle_io_event(int a, int b, float v, int, int) override
    {
        heard.push_back({a, b, v, 1, 3});
        if (a == 1)
            device_.post_event(9, 9, 0.25f, io_event_set, io_source_midi);
    }
    std::vector<heard_event> heard;

private:
    qel_iobase& device_;
};
}

TEST_F(IoDevice, PendingEventsAreDispatchedInKeyOrderLastPerPairAndAllDistributed)
{
    numeric_device device;
    recording_listener listener;
    device.add_listener(&listener);
    std::vector<std::tuple<std::string, std::string, float>> distributed;
    qel_iobase::set_distribution([&](const std::string& name, const std::string& key, float v, int, int) {
        distributed.emplace_back(name, key, v);
    });

    device.post_event(5, 2, 0.1f, io_event_set, io_source_midi);
    device.post_event(1, 9, 0.2f, io_event_set, io_source_midi);
    device.post_event(1, 3, 0.3f, io_event_set, io_source_midi);
    device.post_event(1, 3, 0.4f, io_event_increment, io_source_timer);
    EXPECT_TRUE(listener.events.empty()) << "nothing is dispatched before the frame";
    device.process();

    const std::vector<heard_event> expected = {
        {1, 3, 0.4f, io_event_increment, io_source_timer},
        {1, 9, 0.2f, io_event_set, io_source_midi},
        {5, 2, 0.1f, io_event_set, io_source_midi},
    };
    EXPECT_EQ(listener.events, expected);
    ASSERT_EQ(distributed.size(), 4u) << "both posts to (1, 3) reach the distribution";
    EXPECT_EQ(distributed[2], std::make_tuple(std::string("Test"), std::string("1/3"), 0.3f));
    EXPECT_EQ(distributed[3], std::make_tuple(std::string("Test"), std::string("1/3"), 0.4f));

    listener.events.clear();
    device.process();
    EXPECT_TRUE(listener.events.empty()) << "the pending events are gone after the frame";
}

TEST_F(IoDevice, AnEventWithoutLinesStillMakesAnEntryWithItsValue)
{
    numeric_device device;
    EXPECT_FALSE(device.has_mapping(2, 2));
    EXPECT_EQ(device.get_last_value(2, 2), -33.0f);
    EXPECT_EQ(io_value(&device, 2, 2), 0.0);
    device.post_event(2, 2, 0.7f, io_event_set, io_source_midi);
    device.process();
    EXPECT_TRUE(device.has_mapping(2, 2));
    EXPECT_FALSE(device.has_lines(2, 2));
    EXPECT_FLOAT_EQ(device.get_last_value(2, 2), 0.7f);
    EXPECT_FLOAT_EQ(io_value(&device, 2.9, 2.2), 0.7) << "keys are truncated";
    EXPECT_EQ(io_value(nullptr, 2, 2), 0.0);
}

// A route may ask for any key numbers: one beyond an int, or none at all,
// names no key (a cast would have made INT_MIN of each) and no number is
// sent on.
TEST_F(IoDevice, KeyNumbersBeyondAnIntNameNoKey)
{
    // A device that takes whatever is sent.
    class sending_device : public numeric_device {
    public:
        bool send_value(int, int, float) override { return true; }
    } device;
    device.post_event(INT_MIN, INT_MIN, 0.7f, io_event_set, io_source_midi);
    device.process();
    ASSERT_FLOAT_EQ(io_value(&device, -2147483648.0, -2147483648.0), 0.7);
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, double> keys[] = {{1e20, 0}, {-1e20, -1e20}, {nan, nan}, {inf, -inf}, {3e9, 3e9}};
    for (const auto& [a, b] : keys) {
        EXPECT_EQ(io_value(&device, a, b), 0.0) << a << ", " << b;
        EXPECT_EQ(io_send(&device, a, b, 0.5), 0.0) << a << ", " << b;
    }
    EXPECT_EQ(io_send(&device, 1, 1, 0.5), 1.0);
    EXPECT_EQ(io_send(&device, 1, 1, nan), 0.0) << "a value that is no number is not sent";
    EXPECT_EQ(io_send(&device, 1, 1, 1e300), 1.0) << "a value beyond a float is sent clamped";
}

// A listener that posts into its own device while it is dispatched neither
// deadlocks the frame nor loses the event: it comes in the next frame.
TEST_F(IoDevice, APostFromInsideTheDispatchWaitsForTheNextFrame)
{
    numeric_device device;
    posting_listener listener(device);
    device.add_listener(&listener);
    device.post_event(1, 1, 1.0f, io_event_set, io_source_midi);

    std::thread frame([&] { device.process(); });
    frame.join();  // a deadlock would hang here (and the test's time limit ends it)
    ASSERT_EQ(listener.heard.size(), 1u);
    device.process();
    ASSERT_EQ(listener.heard.size(), 2u);
    EXPECT_EQ(listener.heard[1], (heard_event{9, 9, 0.25f, 1, 3}));
}

// Four threads post while the main thread runs frames; every pair's last
// value arrives and nothing races (run the suite under ThreadSanitizer).
TEST_F(IoDevice, PostsFromFourThreadsWhileFramesRun)
{
    numeric_device device;
    std::atomic<int> distributed{0};
    qel_iobase::set_distribution([&](const std::string&, const std::string&, float, int, int) { ++distributed; });
    std::atomic<bool> go{false};
    std::vector<std::thread> posters;
    constexpr int per_thread = 2000;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < per_thread; ++i)
                device.post_event(t, i % 16, static_cast<float>(i) / per_thread, io_event_set, io_source_midi);
        });
    go = true;
    int frames = 0;
    while (distributed < 4 * per_thread) {
        device.process();
        ++frames;
    }
    for (auto& p : posters)
        p.join();
    device.process();
    EXPECT_EQ(distributed, 4 * per_thread);
    for (int t = 0; t < 4; ++t)
        EXPECT_FLOAT_EQ(device.get_last_value(t, 15), static_cast<float>(per_thread - 1) / per_thread);
    EXPECT_GT(frames, 0);
}

// Removing the distribution waits for one that is running, so a device
// posting on another thread never reaches a controller that has gone.
TEST_F(IoDevice, NoPostReachesTheDistributionOnceItIsRemoved)
{
    numeric_device device;
    std::atomic<bool> gone{false};
    std::atomic<int> late{0};
    std::atomic<int> calls{0};
    qel_iobase::set_distribution([&](const std::string&, const std::string&, float, int, int) {
        ++calls;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (gone)
            ++late;
    });
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        while (!stop)
            device.post_event(0, 1, 1.0f, io_event_set, io_source_midi);
    });
    while (calls < 20)
        std::this_thread::yield();
    qel_iobase::set_distribution(nullptr);
    gone = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    poster.join();
    EXPECT_EQ(late, 0);
}

TEST_F(IoDevice, ALearnRequestFillsItsControlsOnceWithTheKeyText)
{
    ASSERT_TRUE(qel_test_toolkit_ready());
    auto* frame = new wxFrame(nullptr, wxID_ANY, "learn");
    auto* text = new wxTextCtrl(frame, wxID_ANY, "");
    auto* button = new wxButton(frame, wxID_ANY, "?");
    text->Disable();
    button->Disable();
    numeric_device device;
    device.add_learn_window(text->GetId());
    device.add_learn_window(button->GetId());
    device.add_learn_window(wxWindow::NewControlId());  // a window that is gone

    device.post_event(0, 64, 1.0f, io_event_set, io_source_midi);
    device.process();
    EXPECT_EQ(text->GetValue(), "0/64");
    EXPECT_EQ(button->GetLabel(), "0/64");
    EXPECT_TRUE(text->IsEnabled());
    EXPECT_TRUE(button->IsEnabled());

    device.post_event(3, 5, 1.0f, io_event_set, io_source_midi);
    device.process();
    EXPECT_EQ(text->GetValue(), "0/64") << "the request is forgotten after one event";
    frame->Destroy();
}

TEST_F(IoDevice, TheCurrentConfigurationPicksTheStoredMap)
{
    config->set_int("/testmappings/", "currentconfig", 2);
    TiXmlElement node("config2");
    TiXmlElement line("iomapline");
    line.SetAttribute("keyA", 4);
    line.SetAttribute("keyB", 5);
    line.SetAttribute("receiver", "/qel/x");
    node.InsertEndChild(line);
    config->set_element_children("/testmappings/config2/", node);

    numeric_device device;
    EXPECT_EQ(device.config_path(), "/testmappings/config2/");
    EXPECT_TRUE(device.has_lines(4, 5)) << "read from config2";
    device.remove_mapping(4, 5);
    EXPECT_EQ(config->get_element("/testmappings/config2/").FirstChildElement("iomapline"), nullptr)
        << "written back to config2";
    EXPECT_EQ(config->get_element("/testmappings/config0/").FirstChildElement(), nullptr);
}

TEST_F(IoDevice, DevicesJoinTheProcessingListInCreationOrderAndLeaveIt)
{
    const size_t before = io_devices().size();
    recording_listener heard;
    {
        numeric_device first("firstmappings");
        numeric_device second("secondmappings");
        ASSERT_EQ(io_devices().size(), before + 2);
        EXPECT_EQ(io_devices()[before], &first);
        EXPECT_EQ(io_devices()[before + 1], &second);
        first.add_listener(&heard);
        first.post_event(1, 1, 1.0f, io_event_set, io_source_midi);
        process_all_io_devices();
        EXPECT_EQ(heard.events.size(), 1u);
    }
    EXPECT_EQ(io_devices().size(), before);
    process_all_io_devices();  // nothing left that is gone
}

// Events on made-up key pairs (simulated or forwarded from another machine)
// cannot grow a device without bound: past the limit a new pair leaves no
// entry and a new pair posted within a full frame is dropped, while mapped
// pairs keep working; the excess is logged once.
TEST_F(IoDevice, MadeUpKeyPairsAreBoundedAndReportedOnce)
{
    const size_t limit = qel_iobase::max_event_keys;
    numeric_device device;
    TiXmlElement map("config0");
    TiXmlElement line("iomapline");
    line.SetAttribute("keyA", 70000);
    line.SetAttribute("keyB", 1);
    line.SetAttribute("receiver", "/qel/x");
    map.InsertEndChild(line);
    device.load_mapping(map);
    recording_listener heard;
    device.add_listener(&heard);

    for (size_t i = 0; i < limit + 100; ++i)
        device.post_event(7, static_cast<int>(i), 0.5f, io_event_set, io_source_midi);
    device.post_event(70000, 1, 0.25f, io_event_set, io_source_midi);
    device.process();
    EXPECT_EQ(heard.events.size(), limit) << "new pairs beyond a frame's limit are dropped";
    EXPECT_TRUE(device.has_mapping(7, static_cast<int>(limit) - 2));
    EXPECT_FALSE(device.has_mapping(7, static_cast<int>(limit) - 1)) << "the mapped pair holds one place";
    EXPECT_FALSE(device.has_mapping(7, static_cast<int>(limit)));

    heard.events.clear();
    device.post_event(70000, 1, 0.25f, io_event_set, io_source_midi);
    device.post_event(8, 8, 0.75f, io_event_set, io_source_midi);
    device.process();
    EXPECT_EQ(heard.events.size(), 2u) << "listeners still hear a pair without an entry";
    EXPECT_FLOAT_EQ(device.get_last_value(70000, 1), 0.25f) << "a mapped pair keeps its value";
    EXPECT_FALSE(device.has_mapping(8, 8));
    EXPECT_EQ(io_value(&device, 8, 8), 0.0);

    const auto lines = std::count_if(log.lines.begin(), log.lines.end(), [](const std::string& l) {
        return l.find("keeps at most") != std::string::npos;
    });
    EXPECT_EQ(lines, 1);
}
