/*
 * Checks how streams get names, ports, session descriptions and RTSP announcements. The early
 * tests take the slot table, the SDP rewriting and the settings reader one at a time; the fixture
 * tests drive a registry that reads its configuration through a function pointer to a shared
 * global, which SetUp refills before each test body. The path they follow is open, publish, ask
 * the responder, withdraw or close. The later tests cover opens from several threads, an occupied
 * RTSP port, a replaced process-wide registry, and real ffmpeg and ffprobe processes.
 */
#include "core/qel_configstore.h"
#include "keystone/qel_rtp_settings.h"
#include "keystone/qel_stream_registry.h"
#include "keystone/qel_stream_sdp.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_movies.h"
#include "support/qel_test_net.h"
#include "support/qel_test_rtsp_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// What the registries of these tests read instead of the settings.
qel_rtp_config test_config;
// Returns a copy. Registries get this function's address rather than a config, so test_config has
// to be filled before a registry reads it.
qel_rtp_config read_test_config()
{
    return test_config;
}

// Everything written to stderr while it lives.
class stderr_capture {
public:
    stderr_capture()
    {
        // Text buffered earlier belongs to the real stderr, so it is flushed before descriptor 2
        // is switched.
        std::fflush(stderr);
        saved_ = dup(2);
        file_ = std::tmpfile();
        dup2(fileno(file_), 2);
    }
    ~stderr_capture()
    {
        restore();
        std::fclose(file_);
    }
    // Ends the capture as well as reading it: descriptor 2 points to the real stderr again
    // afterwards, and later output is not collected. A second call returns the same text.
    std::string text()
    {
        restore();
        std::string out;
        // Descriptor 2 was a duplicate of this file's descriptor and shared its offset, which
        // therefore stands after the last captured byte.
        std::rewind(file_);
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0)
            out.append(buf, n);
        return out;
    }

private:
    // Runs from both text() and the destructor. Setting saved_ to -1 makes the second call do
    // nothing, so a closed descriptor is not reused.
    void restore()
    {
        if (saved_ < 0)
            return;
        // Pending text still has to land in the capture file, so the flush comes before descriptor
        // 2 goes back.
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    int saved_ = -1;
    FILE* file_ = nullptr;
};

// Gives each test a loopback address, used both as stream destination and as RTSP address, and
// ports picked at run time. Expectations are therefore computed from test_config instead of using
// fixed numbers.
class StreamRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        address = qel_test_loopback_address();
        const qel_test_endpoint rtsp = qel_test_free_port(false);
        ASSERT_NE(rtsp.port, 0);
        // Starts from the defaults so that nothing set by an earlier test remains; the time to
        // live of 7 expected below comes from here.
        test_config = qel_rtp_config{};
        test_config.destination = address;
        test_config.rtsp_address = address;
        test_config.rtsp_port = rtsp.port;
        test_config.base_port = qel_test_free_port(true).port;
    }
    std::string address;
};

// The text av_sdp_create writes for one mpeg2video "rtp" muxer to a
// unicast destination.
const char* const muxer_sdp = "v=0\r\n"
                              "o=- 0 0 IN IP4 127.0.0.1\r\n"
                              "s=No Name\r\n"
                              "c=IN IP4 127.0.0.7\r\n"
                              "t=0 0\r\n"
                              "a=tool:libavformat 59.27.100\r\n"
                              "m=video 5000 RTP/AVP 32\r\n"
                              "b=AS:20971\r\n";

}  // namespace

// Names and ports follow different rules: a returned number is handed out again, lowest first,
// while ports only move up by two. In "first deleted", 1 and 2 get 8888 and 8890; after 1 is given
// back, the next take is number 1 with port 8892, then number 3 with 8894. Near the end of the
// range, 65534 is the last port given; the next would be 65536, so the take still yields a number
// but port 0, even after a slot is returned.
TEST(StreamTable, HandsOutTheLowestFreeNameAndNeverAPortTwice)
{
    // Each step: take (with the base port) or give back a number; the
    // expected number and port of each take.
    struct step {
        bool take;
        int number;  // given back, or expected
        int port;    // expected for a take
    };
    struct row {
        const char* name;
        int base;
        std::vector<step> steps;
    };
    const row rows[] = {
        {"two streams", 8888, {{true, 1, 8888}, {true, 2, 8890}}},
        {"another base", 5000, {{true, 1, 5000}, {true, 2, 5002}}},
        {"first deleted", 8888, {{true, 1, 8888}, {true, 2, 8890}, {false, 1, 0}, {true, 1, 8892}, {true, 3, 8894}}},
        {"a middle gap", 8888,
         {{true, 1, 8888}, {true, 2, 8890}, {true, 3, 8892}, {false, 2, 0}, {false, 3, 0}, {true, 2, 8894}}},
        {"the port range ends", 65532, {{true, 1, 65532}, {true, 2, 65534}, {true, 3, 0}, {false, 1, 0}, {true, 1, 0}}},
    };
    for (const row& r : rows) {
        qel_stream_table table;
        int i = 0;
        for (const step& s : r.steps) {
            // Counts give-backs too, so the step in a failure message matches the position in the
            // row.
            ++i;
            if (!s.take) {
                table.give_back(s.number);
                EXPECT_FALSE(table.is_open(s.number)) << r.name;
                continue;
            }
            const qel_stream_table::entry e = table.take(r.base);
            EXPECT_EQ(e.number, s.number) << r.name << " step " << i;
            EXPECT_EQ(e.rtp_port, s.port) << r.name << " step " << i;
        }
    }
    EXPECT_EQ(qel_stream_name(12), "qelstream_12");
}

TEST(StreamSdp, OurSessionLinesAroundTheMuxersMediaLines)
{
    const std::string sdp = qel_stream_sdp("127.0.0.5", "127.0.0.7", 7, muxer_sdp);
    // "v=0" and its line end take five characters, so the search starts at the o= line and finds
    // that line's end.
    const size_t o_end = sdp.find("\r\n", 5);
    ASSERT_EQ(sdp.rfind("v=0\r\no=- ", 0), 0u) << sdp;
    // The o= line is checked in pieces because the field after "o=- " is not fixed by this test;
    // everything after the line is compared exactly.
    EXPECT_NE(sdp.substr(0, o_end).find(" 1 IN IP4 127.0.0.5"), std::string::npos) << sdp;
    // The muxer's own s=, a=tool and session-level c= lines are gone. The connection line now
    // follows m= and carries the time to live, and a control attribute closes the media section.
    EXPECT_EQ(sdp.substr(o_end), "\r\n"
                                 "s=Session streamed by Qelvaroth\r\n"
                                 "i=Qelvaroth\r\n"
                                 "t=0 0\r\n"
                                 "a=type:broadcast\r\n"
                                 "a=control:*\r\n"
                                 "m=video 5000 RTP/AVP 32\r\n"
                                 "c=IN IP4 127.0.0.7/7\r\n"
                                 "b=AS:20971\r\n"
                                 "a=control:track1\r\n");

    // A multicast muxer text (its c= with the time to live, a media-level
    // attribute, bare newlines) gives one c= line, and its attribute stays.
    const std::string multicast = qel_stream_sdp(
        "10.0.0.1", "239.255.42.42", 7,
        "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=No Name\nc=IN IP4 239.255.42.42/7\nt=0 0\n"
        "m=video 8888 RTP/AVP 32\nb=AS:20480\na=framerate:25\n");
    EXPECT_NE(multicast.find("m=video 8888 RTP/AVP 32\r\nc=IN IP4 239.255.42.42/7\r\nb=AS:20480\r\n"
                             "a=framerate:25\r\na=control:track1\r\n"),
              std::string::npos)
        << multicast;
    // First and last occurrence coincide, so the line appears once; the check above has already
    // shown that it is present.
    EXPECT_EQ(multicast.find("c=IN IP4 239.255.42.42/7"), multicast.rfind("c=IN IP4 239.255.42.42/7"));
    EXPECT_EQ(multicast.find("No Name"), std::string::npos);
}

// Relies on the settings holding no RTP values at the start: the first read must both return the
// defaults and store them.
TEST(RtpSettings, FirstReadWritesTheDefaultsAndBadValuesReadAsDefaults)
{
    const qel_rtp_config first = qel_read_rtp_config();
    EXPECT_EQ(first.base_port, 8888);
    EXPECT_EQ(first.destination, "239.255.42.42");
    EXPECT_EQ(first.rtsp_port, 9000);
    EXPECT_EQ(first.rtsp_address, "");
    EXPECT_EQ(first.ttl, 7);
    namespace s = qel_rtp_settings;
    {
        qel_configref config;
        // The fallbacks -1 and "x" differ from the defaults, so a match proves that the value was
        // really stored.
        EXPECT_EQ(config->get_int(s::path, s::base_port_key, -1), 8888);
        EXPECT_EQ(config->get_int(s::path, s::ttl_key, -1), 7);
        EXPECT_EQ(config->get_string(s::path, s::destination_key, "x"), "239.255.42.42");
        config->set_int(s::path, s::base_port_key, 65535);  // no room for RTCP above
        config->set_int(s::path, s::rtsp_port_key, 0);
        // One above 255, the largest value the eight-bit IP time to live can hold.
        config->set_int(s::path, s::ttl_key, 256);
    }
    const qel_rtp_config bad = qel_read_rtp_config();
    EXPECT_EQ(bad.base_port, 8888);
    EXPECT_EQ(bad.rtsp_port, 9000);
    EXPECT_EQ(bad.ttl, 7);
    {
        qel_configref config;
        config->set_int(s::path, s::base_port_key, 5000);
        config->set_int(s::path, s::ttl_key, 1);
    }
    // Values in range come back unchanged, which shows that the reader does not simply return
    // defaults.
    const qel_rtp_config set = qel_read_rtp_config();
    EXPECT_EQ(set.base_port, 5000);
    EXPECT_EQ(set.ttl, 1);
}

// Follows one stream through its states while a second stays open, to show that withdrawing or
// closing the first leaves the second's URL alone.
TEST_F(StreamRegistry, StreamsAreAnnouncedWhilePublishedAndTheirNamesComeBack)
{
    qel_stream_registry registry(&read_test_config);
    const qel_stream_slot a = registry.open_stream();
    const qel_stream_slot b = registry.open_stream();
    EXPECT_EQ(registry.responder_port(), test_config.rtsp_port);
    EXPECT_EQ(a.name, "qelstream_1");
    EXPECT_EQ(b.name, "qelstream_2");
    EXPECT_EQ(a.rtp_port, test_config.base_port);
    // Ports step by two because each stream also uses the next one up, as the port pair in the
    // SETUP reply shows.
    EXPECT_EQ(b.rtp_port, test_config.base_port + 2);
    EXPECT_EQ(a.destination, address);
    EXPECT_EQ(a.ttl, 7);
    const std::string base = "rtsp://" + address + ":" + std::to_string(test_config.rtsp_port) + "/";
    EXPECT_EQ(a.url, base + "qelstream_1");
    EXPECT_EQ(registry.url("qelstream_2"), base + "qelstream_2");

    // The doubled backslashes put the characters \r\n into the argument as text, not as real line
    // ends.
    const std::string describe = "DESCRIBE " + base + "qelstream_1 RTSP/1.0\\r\\nCSeq: 1\\r\\n\\r\\n";
    const std::string setup = "SETUP " + base + "qelstream_1/track1 RTSP/1.0\\r\\nCSeq: 2\\r\\n"
                              "Transport: RTP/AVP;multicast\\r\\n\\r\\n";
    // Set up but not yet sending: not announced.
    EXPECT_NE(qel_rtsp_client_run(address, test_config.rtsp_port, {"talk", describe}).find("404"), std::string::npos);
    EXPECT_EQ(registry.session_sdp("qelstream_1"), "");

    registry.publish("qelstream_1", muxer_sdp);
    const std::string sdp = registry.session_sdp("qelstream_1");
    EXPECT_NE(sdp.find("m=video 5000 RTP/AVP 32\r\nc=IN IP4 " + address + "/7\r\n"), std::string::npos) << sdp;
    const std::string out = qel_rtsp_client_run(address, test_config.rtsp_port, {"talk", describe, setup});
    EXPECT_NE(out.find("RTSP/1.0 200 OK\r\nCSeq: 1\r\n"), std::string::npos) << out;
    // The blank line ends the reply's headers, so this checks that the body is the same text
    // session_sdp returns.
    EXPECT_NE(out.find("\r\n\r\n" + sdp), std::string::npos) << out;
    EXPECT_NE(out.find("Transport: RTP/AVP;multicast;destination=" + address + ";port=" +
                       std::to_string(a.rtp_port) + "-" + std::to_string(a.rtp_port + 1) + ";ttl=7\r\n"),
              std::string::npos)
        << out;

    registry.withdraw("qelstream_1");
    EXPECT_NE(qel_rtsp_client_run(address, test_config.rtsp_port, {"talk", describe}).find("404"), std::string::npos);
    // Published again so that close_stream meets a stream that is still announced and has to end
    // the announcement itself.
    registry.publish("qelstream_1", muxer_sdp);
    registry.close_stream("qelstream_1");
    EXPECT_NE(qel_rtsp_client_run(address, test_config.rtsp_port, {"talk", describe}).find("404"), std::string::npos);
    EXPECT_EQ(registry.url("qelstream_1"), "");

    // The freed name comes back with new ports; the live stream keeps its own.
    const qel_stream_slot c = registry.open_stream();
    EXPECT_EQ(c.name, "qelstream_1");
    // Two pairs are already used, so the third open gets the base port plus 4 although its name is
    // a reused one.
    EXPECT_EQ(c.rtp_port, test_config.base_port + 4);
    EXPECT_EQ(registry.url("qelstream_2"), base + "qelstream_2");
}

// Each round builds a new registry on the same RTSP port, so the previous round's responder must
// have let go of it by then.
TEST_F(StreamRegistry, StreamsOpenedTogetherShareNeitherNamesNorPortsNorResponders)
{
    constexpr int count = 16;
    for (int round = 0; round < 10; ++round) {
        qel_stream_registry registry(&read_test_config);
        // Sized before the threads start, so each thread writes its own element and the vector
        // never reallocates under them.
        std::vector<qel_stream_slot> slots(count);
        std::vector<std::thread> threads;
        std::atomic<int> ready{0};
        for (int i = 0; i < count; ++i)
            threads.emplace_back([&, i] {
                // All start together, so their first calls meet.
                ++ready;
                while (ready.load() < count)
                    std::this_thread::yield();
                slots[i] = registry.open_stream();
            });
        for (auto& t : threads)
            t.join();
        std::set<int> numbers;
        std::set<int> ports;
        for (const auto& s : slots) {
            numbers.insert(s.number);
            EXPECT_EQ(s.name, qel_stream_name(s.number));
            ports.insert(s.rtp_port);
            EXPECT_FALSE(s.url.empty()) << "round " << round;
        }
        // A set drops duplicates, so a name shared by two threads would make it smaller than
        // count.
        ASSERT_EQ(numbers.size(), size_t(count)) << "round " << round;
        ASSERT_EQ(ports.size(), size_t(count)) << "round " << round;
        EXPECT_EQ(*numbers.rbegin(), count);
        // Sixteen ports two apart end 30 above the base: no port was skipped or wasted by calls
        // that met.
        EXPECT_EQ(*ports.rbegin(), test_config.base_port + 2 * (count - 1));
        EXPECT_EQ(registry.responder_port(), test_config.rtsp_port);
    }
}

// Losing the responder must not stop streaming: slots still get names and ports, and only the URL
// is empty and the responder port 0.
TEST_F(StreamRegistry, ATakenRtspPortIsReportedOnceAndStreamsStillGetSlots)
{
    // Someone else listens on the RTSP port.
    const int other = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(other, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(test_config.rtsp_port));
    inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(other, 1), 0);

    stderr_capture err;
    std::string text;
    {
        qel_stream_registry registry(&read_test_config);
        const qel_stream_slot a = registry.open_stream();
        const qel_stream_slot b = registry.open_stream();
        EXPECT_EQ(a.name, "qelstream_1");
        EXPECT_EQ(b.rtp_port, test_config.base_port + 2);
        EXPECT_EQ(a.url, "");
        EXPECT_EQ(registry.responder_port(), 0);
        // Read while the registry still lives, so anything its destruction might print stays out
        // of the text.
        text = err.text();
    }
    close(other);
    EXPECT_EQ(text.find("Failed to create RTSP server: "), 0u) << text;
    // Searching from position 1 skips the message at the start; two opens must not produce a
    // second one.
    EXPECT_EQ(text.find("Failed to create", 1), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(test_config.rtsp_port)), std::string::npos) << text;
}

TEST_F(StreamRegistry, TheProcessDirectoryCanBeReplaced)
{
    qel_stream_registry mine(&read_test_config);
    // From here on the free functions act on this registry, which the checks confirm by looking
    // into it directly.
    qel_set_streams(&mine);
    const qel_stream_slot s = qel_stream_acquire();
    qel_stream_publish(s.name, muxer_sdp);
    EXPECT_NE(mine.session_sdp(s.name).find("m=video"), std::string::npos);
    EXPECT_EQ(qel_stream_url(s.name), s.url);
    qel_stream_release(s.name);
    EXPECT_EQ(qel_stream_session_sdp(s.name), "");
    // The registry is a local object, so the process-wide pointer must be reset before it goes out
    // of scope.
    qel_set_streams(nullptr);
    EXPECT_EQ(&qel_streams() == &mine, false);
}

// A real client through the whole chain: FFmpeg's "rtp" muxer sends an
// MPEG-2 stream to the slot's destination and port, the registry publishes
// the muxer's description, and ffprobe, asking the responder by the slot's
// URL, finds the stream (it offers unicast and TCP first, then takes the
// multicast transport with our loopback destination).
TEST_F(StreamRegistry, FfprobeFindsAPublishedStreamByItsUrl)
{
    qel_stream_registry registry(&read_test_config);
    const qel_stream_slot slot = registry.open_stream();
    ASSERT_FALSE(slot.url.empty());
    qel_temp_dir dir;
    const std::filesystem::path sdp_file = dir.path() / "muxer.sdp";
    const std::string target = "rtp://" + slot.destination + ":" + std::to_string(slot.rtp_port) +
                               "?ttl=" + std::to_string(slot.ttl) + "&rtcpport=" + std::to_string(slot.rtp_port + 1);
    // ffmpeg runs in the background with its output discarded, so the captured text is just the
    // process number from echo. The timeout ends the sender even if this test cannot.
    const std::string pid = qel_run_capture(
        "timeout 30 ffmpeg -nostdin -v error -re -f lavfi -i testsrc=size=256x256:rate=25 -c:v mpeg2video -g 0 "
        "-b:v 20M -f rtp -sdp_file '" + sdp_file.string() + "' '" + target + "' >/dev/null 2>&1 & echo $!");
    const pid_t sender = static_cast<pid_t>(std::atoi(pid.c_str()));
    // atoi gives 0 for text without a number, and kill with 0 would signal the test's whole
    // process group.
    ASSERT_GT(sender, 0);
    // Stops the sender on every return from here, including a failed ASSERT. Being declared after
    // the temporary directory, it is destroyed first.
    struct stop_sender {
        pid_t pid;
        ~stop_sender() { kill(pid, SIGTERM); }
    } stop{sender};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string muxer;
    // Waits for the m= line, not just for the file, which may exist before its text is complete.
    while (muxer.find("m=video") == std::string::npos && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::error_code ec;
        if (std::filesystem::exists(sdp_file, ec))
            muxer = qel_read_text_file(sdp_file);
    }
    ASSERT_NE(muxer.find("m=video"), std::string::npos) << "the sender wrote no description";
    registry.publish(slot.name, muxer);

    // Errors are merged into the captured output so that a failed expectation prints what ffprobe
    // complained about.
    const std::string probe = qel_run_capture("timeout 20 ffprobe -v error -show_entries "
                                              "stream=codec_name,width,height,pix_fmt -of default=nw=1 '" +
                                              slot.url + "' 2>&1");
    EXPECT_NE(probe.find("codec_name=mpeg2video"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=256"), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=256"), std::string::npos) << probe;
}
