// The network grabber ("Net Grabber", kind 10): streams its region of the
// output as MPEG-2 video over RTP, announced by the RTSP responder. From the
// first grab size of 1..4095 on both sides it streams continuously, whether
// or not anyone asks, under a name "qelstream_N" and a port pair it keeps
// for its whole life (qel_streams()). Each frame the main thread grabs the
// region and hands the pixels to the stream's thread (qel_stream_sender),
// which encodes and sends at 25 pictures a second by its own clock.
//
// A grab size that comes to differ from the stream's restarts the stream at
// the new size under the same name and ports; a size the encoder cannot take
// stops it (reported once per size). A stream that fails is reported once and
// ends; the grabber goes on grabbing and streams again with the next size.
//
// Threads: main thread, except the stream's callbacks, which only publish the
// description and queue the URL for the label (taken in the next frame).
#pragma once
#include "core/qel_handover_queue.h"
#include "keystone/qel_dialog_grabber.h"
#include "keystone/qel_keystone2grabber.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

class qel_stream_sender;

class qel_keystone2grabber_ipsink : public qel_keystone2grabber {
public:
    qel_keystone2grabber_ipsink();
    // Stops and joins the stream's thread and gives its name back.
    ~qel_keystone2grabber_ipsink() override;

    // The element's handling; a press also selects the grabber and shows its
    // "Network" page.
    void handle_mouse_event(const qel_mouse_event& e) override;
    // Appends "Keystone2Grabber_IPSink".
    void save_xml(TiXmlElement* parent) override;
    // element: the "Keystone2Grabber_IPSink" itself. Failures are reported.
    void load_xml(const TiXmlElement* element, int generation) override;
    // Grabs the region of the keystone output straight into the stream's
    // hand-over buffer (GL); without a stream into the read-back.
    void before_draw_and_render() override;
    // "Network Grabber Settings": OK applies the entered size and region;
    // any other end changes nothing on a grabber that has a size and gives a
    // new one the defaults.
    void open_settings_dialog() override;

    // The frame's work (no GL but what fill does): takes a queued URL into
    // the label, keeps the stream at the grab size (starting, restarting or
    // stopping it) and lets fill write the frame (width x height x 4 bytes)
    // into the stream's hand-over buffer; without fill, the last grab is
    // copied there. False when no stream took a frame.
    bool stream_step(const std::function<void(unsigned char*)>& fill = {});
    // "Make SDP file": asks for a path ("Save Session SDP File", the stream
    // name + ".sdp") and writes the description to the file it stands for
    // (sdp_file_for); a failure is answered in a box naming the file and the
    // reason.
    void save_sdp_file();
    // The file a chosen path stands for: ".sdp" added when the name lacks
    // it, and never twice ("stream.sdp.sdp" is "stream.sdp").
    static std::string sdp_file_for(const std::string& chosen);
    // Writes the description to path (0644 through the umask), whole or not
    // at all: a file it replaces stays as it was when the write fails. False,
    // with a report, before the stream is set up (nothing written) or when
    // the file cannot be written.
    bool write_sdp_file(const std::string& path);
    static bool write_sdp_file(const std::string& path, const std::string& text);

    // Empty until the stream took its place.
    std::string stream_name() const { return slot_name_; }
    // The URL the label shows; empty until the stream reported it.
    const std::string& url() const { return url_; }
    // The session description; empty until the stream is set up.
    std::string sdp_text() const;
    // The running stream, null when none.
    qel_stream_sender* stream() { return sender_.get(); }

    // The settings question: the values shown; returns whether it ended with
    // OK and fills entered. Empty: the toolkit's dialog over the main window.
    static std::function<bool(const qel_grabber_settings& shown, qel_grabber_settings& entered)> ask_settings;
    // The save-file question for "Make SDP file": the suggested file name;
    // returns the chosen path, empty when cancelled. Empty: the toolkit's.
    static std::function<std::string(const std::string& suggested)> ask_sdp_path;

private:
    void start_stream(int width, int height);
    void stop_stream();

    std::unique_ptr<qel_stream_sender> sender_;
    bool slot_taken_ = false;
    std::string slot_name_;
    int slot_port_ = 0;
    std::string slot_destination_;
    int slot_ttl_ = 0;
    std::string slot_url_;
    std::string url_;
    // A size that could not be streamed (reported once); 0 x 0: none.
    int refused_w_ = 0;
    int refused_h_ = 0;
    // The size whose stream failed: not tried again until the size changes.
    int failed_w_ = 0;
    int failed_h_ = 0;

    // Filled by the stream's thread, read by the main thread.
    mutable std::mutex sdp_lock_;
    std::string sdp_;  // guarded by sdp_lock_
    // URLs from the stream's thread for the label; shared so a stream that
    // outlives nothing still has somewhere to push.
    std::shared_ptr<qel_handover_queue<std::string>> labels_;
};
