// The OSC controller as a fuzz target meets it: set up once, in start-up
// order (configuration in a private folder, registry, track manager with two
// tracks, resolver targets, the IO devices a received message reaches, then
// the controller), with receiving on but no socket, replies on into a sink,
// and every other kind of sending and remote file loads off. Each input goes
// in through enqueue_packet from another machine's address and is
// dispatched by poll, as a datagram from the network is.
#pragma once
#include "app/qel_program_targets.h"
#include "control/qel_control_globals.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_iomidi.h"
#include "control/qel_iotuio.h"
#include "control/qel_osc.h"
#include "core/qel_configstore.h"
#include "core/qel_globals.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_trackmanager.h"
#include "fuzz_no_midi_ports.h"
#include "widgets/qel_address_resolver.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <arpa/inet.h>
#include <unistd.h>

namespace qel_fuzz_osc {
// Log lines are formatted and dropped; with QEL_FUZZ_LOG set in the
// environment they go to stderr (to read what a reproducer does).
class quiet_log : public wxLog {
protected:
    void DoLogRecord(wxLogLevel, const wxString& text, const wxLogRecordInfo&) override
    {
        if (std::getenv("QEL_FUZZ_LOG"))
            std::fprintf(stderr, "log: %s\n", text.utf8_str().data());
    }
};

inline std::string& scratch_folder()
{
    static std::string folder;
    return folder;
}

inline void remove_scratch_folder()
{
    std::error_code ec;
    std::filesystem::remove_all(scratch_folder(), ec);
}

struct world {
    std::string folder;
    std::unique_ptr<qel_configref> config;
    std::unique_ptr<qel_ref<qel_address_resolver>> resolver;
    std::unique_ptr<qel_osc> osc;
    uint32_t other_machine = 0;

    world()
    {
        wxLog::DontCreateOnDemand();
        wxLog::SetActiveTarget(new quiet_log());
        // The store works in the current folder; TMPDIR=/dev/shm spares the
        // disk. The folder stays for the run (the fuzzer never ends cleanly).
        std::string pattern = (std::filesystem::temp_directory_path() / "qel_fuzz_osc_XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        folder = pattern;
        scratch_folder() = folder;
        std::atexit(remove_scratch_folder);
        std::filesystem::current_path(folder);
        config = std::make_unique<qel_configref>();
        qel_configstore& c = **config;
        c.set_int("/windows/misc/", "track_count", 2);
        c.set_bool("/osc/", "receive", false);  // no receive socket...
        c.set_bool("/osc/rs232/", "receive_osc_rs232", true);  // ...but dispatch
        c.set_bool("/osc/", "sendingreply", true);
        c.set_bool("/osc/", "send", false);
        c.set_bool("/osc/broadcast/", "timesync", false);  // it would broadcast
        c.set_bool("/osc/broadcast/", "distribute_io_events", false);
        c.set_bool("/osc/", "allow_remote_file_load", false);
        c.set_bool("/osc/", "dump_received", true);
        for (const char* path : {"/osc/sending/", "/osc/sendingreply/", "/osc/broadcast/"})
            c.set_string(path, "address", "127.0.0.1");
        g_widgetreg = new qel_widgetreg();
        resolver = std::make_unique<qel_ref<qel_address_resolver>>();
        g_trackmanager = new qel_trackmanager(QEL_SOURCE_DIR "/data/layer-wipe-track/");
        qel_address_resolver::set_targets(&qel_program_address_targets());
        g_iomidi = new qel_iomidi(std::make_unique<qel_fuzz::no_midi_ports>());
        g_iokeyboard = new qel_iokeyboard();
        g_iotuio = new qel_iotuio();
        osc = std::make_unique<qel_osc>();
        g_osc = osc.get();
        // Replies are built in full and dropped.
        osc->set_reply_sink([](const std::string&) {});
        in_addr a{};
        inet_pton(AF_INET, "127.0.0.2", &a);
        other_machine = ntohl(a.s_addr);
    }

    // One datagram from another machine, dispatched with whatever text
    // lines it queued, then the devices' pending events.
    void receive(const char* bytes, size_t size)
    {
        osc->enqueue_packet(bytes, size, other_machine, 9000);
        osc->poll();
        osc->poll();
        g_iomidi->process();
        g_iokeyboard->process();
        g_iotuio->process();
        qel_clock_ms += 40;
        qel_clock_ms_f = qel_clock_ms;
        ++qel_frame_count;
    }
};

inline world& the_world()
{
    static world w;
    return w;
}
}
