// Art-Net output of the DMX grabber's size: 64 universes per frame through
// the DMX device's block sending (queue, cut into universes, build, send
// under the node's lock), and the same 64 datagrams through bare sendto
// calls, timed in the same run; "ratio" is node time / bare time (goal at
// most 1.3). The node binds 127.0.0.1:6454, so nothing else may hold that
// port; the packets go to a draining receiver on 127.0.0.3.
#include "control/qel_dmx_settings.h"
#include "control/qel_iodmx.h"
#include "core/qel_configstore.h"
#include "platform/qel_artnet_packet.h"
#include "support/qel_test_fs.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wx/init.h>

namespace {
// Sizes both sides of the comparison: the frame queued to the device and the number of ready-made
// packets for the bare path.
constexpr int universes = 64;

// A UDP socket on 127.0.0.3 that reads everything sent to it.
struct drain {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    std::atomic<bool> stop{false};
    std::thread reader;
    // The port is left at zero, so bind picks a free one and getsockname writes it back into
    // address; the benchmark reads it from there to build its destination string. The thread
    // starts last because it reads from fd.
    drain()
    {
        address.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.3", &address.sin_addr);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t len = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len);
        reader = std::thread([this] {
            char buffer[2048];
            while (!stop) {
                pollfd p{fd, POLLIN, 0};
                // The 50 ms timeout brings the loop back to its check of stop even when no
                // datagram arrives, so the destructor's join cannot hang on an idle socket.
                if (poll(&p, 1, 50) > 0)
                    recv(fd, buffer, sizeof buffer, 0);
            }
        });
    }
    ~drain()
    {
        // The reader must have ended before fd is closed, or it could poll a closed descriptor.
        stop = true;
        reader.join();
        close(fd);
    }
};
}

static void BM_ArtNet64UniversesNodeAgainstBareSendto(benchmark::State& state)
{
    wxInitializer wx;
    qel_temp_dir dir;
    qel_chdir_scope cwd(dir.path());
    drain receiver;
    const std::string destination = "127.0.0.3:" + std::to_string(ntohs(receiver.address.sin_port));
    {
        namespace k = qel_dmx_settings;
        // These settings are written before the device is constructed, as its node is expected to
        // be running right after construction.
        qel_configref config;
        config->set_bool(k::artnet_path, k::open_artnet, true);
        config->set_string(k::artnet_path, k::network_interface, "127.0.0.1");
        config->set_string(k::artnet_path, k::destination, destination);
    }
    // Set before the device exists and deleted only after the inner block has destroyed it.
    g_widgetreg = new qel_widgetreg();
    {
        qel_iodmx device;
        if (!device.artnet_running()) {
            state.SkipWithError("the node did not start (is 127.0.0.1:6454 taken?)");
        } else {
            std::vector<uint8_t> frame(universes * qel_universe_size);
            // The cast keeps the low byte: index 9 gives 279, stored as 23.
            for (size_t i = 0; i < frame.size(); ++i)
                frame[i] = static_cast<uint8_t>(i * 31);
            // Built ahead of the loop, so the bare time holds only the sendto calls, while the
            // node time also includes cutting and building.
            std::vector<std::vector<uint8_t>> packets;
            for (int u = 0; u < universes; ++u)
                packets.push_back(qel_artnet_build_dmx(u, frame.data() + u * qel_universe_size, qel_universe_size));
            const int bare = socket(AF_INET, SOCK_DGRAM, 0);
            using clock = std::chrono::steady_clock;
            clock::duration node_time{}, bare_time{};
            for (auto _ : state) {
                const auto t0 = clock::now();
                device.queue_block(0, static_cast<int>(frame.size()), frame.data());
                device.send_artnet_blocks();
                // t1 ends the node's span and starts the bare one, so each iteration measures both
                // back to back.
                const auto t1 = clock::now();
                for (const auto& p : packets)
                    sendto(bare, p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(&receiver.address),
                           sizeof receiver.address);
                const auto t2 = clock::now();
                node_time += t1 - t0;
                bare_time += t2 - t1;
            }
            close(bare);
            const double n = static_cast<double>(state.iterations());
            state.counters["node_us"] = std::chrono::duration<double, std::micro>(node_time).count() / n;
            state.counters["bare_us"] = std::chrono::duration<double, std::micro>(bare_time).count() / n;
            // Taken from the totals, so the iteration count cancels out: 130 us against 100 us
            // gives 1.3.
            state.counters["ratio"] = static_cast<double>(node_time.count()) / static_cast<double>(bare_time.count());
        }
    }
    delete g_widgetreg;
    g_widgetreg = nullptr;
}

// The benchmark's own time column spans both paths together; the separate figures are in the
// counters.
BENCHMARK(BM_ArtNet64UniversesNodeAgainstBareSendto)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_MAIN();
