// The network grabber's stream, dialogs and keystone-file element.
#include "keystone/qel_keystone2grabber_ipsink.h"

#include "core/qel_error.h"
#include "core/qel_filesaveable.h"
#include "core/qel_globals.h"
#include "core/qel_helpers.h"
#include "core/qel_xml.h"
#include "keystone/qel_keystone2_host.h"
#include "keystone/qel_stream_registry.h"
#include "keystone/qel_stream_sender.h"

#include <tinyxml.h>
#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <cstring>
#include <unistd.h>

// Keeps one video stream running at the grab size and writes its session description to a file.
// stream_step drives it once a frame: it starts, restarts or stops the sender and then hands over
// the pixels. The sender's callbacks run on its own thread and reach the main thread by two ways,
// sdp_ under its mutex and the labels_ queue that the next stream_step empties. The registry place
// is taken at the first start and kept across restarts until the destructor gives it back.
std::function<bool(const qel_grabber_settings&, qel_grabber_settings&)> qel_keystone2grabber_ipsink::ask_settings;
std::function<std::string(const std::string&)> qel_keystone2grabber_ipsink::ask_sdp_path;

namespace {
std::string translated(const char* text)
{
    return wxGetTranslation(wxString::FromUTF8(text)).ToStdString(wxConvUTF8);
}

using element_selection = qel_selectablepivot<qel_keystone2element>;

std::string host_name()
{
    char name[qel_stream_sender::max_cname_bytes + 1] = {0};
    if (gethostname(name, qel_stream_sender::max_cname_bytes) != 0)
        return "localhost";
    // POSIX leaves open whether a name that was cut short is terminated, so the extra last byte is
    // set to zero by hand.
    name[qel_stream_sender::max_cname_bytes] = 0;
    return name;
}

bool streamable(int w, int h)
{
    return w >= 1 && h >= 1 && w <= FFMPEGEncoder::max_side && h <= FFMPEGEncoder::max_side;
}

}  // namespace

qel_keystone2grabber_ipsink::qel_keystone2grabber_ipsink()
    : labels_(std::make_shared<qel_handover_queue<std::string>>(4))
{
    set_kind(qel_kind_grabber_ip);
    set_element_name(translated("Net Grabber"));
    // Four bytes per pixel, as stream_step counts them in its size check and hand-over.
    readback().four_byte_mode = true;
}

qel_keystone2grabber_ipsink::~qel_keystone2grabber_ipsink()
{
    // The thread has to end first: its ready callback uses this object and publishes under
    // slot_name_, so the place may be closed only after the join.
    stop_stream();
    if (slot_taken_)
        qel_streams().close_stream(slot_name_);
}

void qel_keystone2grabber_ipsink::handle_mouse_event(const qel_mouse_event& e)
{
    qel_keystone2grabber::handle_mouse_event(e);
    if (e.kind != qel_mouse_press)
        return;
    // An element that is already selected is not selected again, but its page is shown in both
    // cases.
    if (!element_selection::is_selected(this))
        element_selection::select(this);
    if (qel_keystone2_host* host = qel_keystone_host())
        host->show_grabber_page(this);
}

std::string qel_keystone2grabber_ipsink::sdp_text() const
{
    std::lock_guard<std::mutex> hold(sdp_lock_);
    return sdp_;
}

void qel_keystone2grabber_ipsink::stop_stream()
{
    if (!sender_)
        return;
    // This must happen before sdp_lock_ is taken: the ready callback locks it on the thread being
    // joined, so joining with the lock held could wait forever. After the join no callback can
    // refill sdp_ once it is cleared.
    sender_.reset();  // joins the thread
    // Only the description is withdrawn. slot_taken_ stays set, so a restart uses the same name
    // and ports.
    if (slot_taken_)
        qel_streams().withdraw(slot_name_);
    std::lock_guard<std::mutex> hold(sdp_lock_);
    sdp_.clear();
}

void qel_keystone2grabber_ipsink::start_stream(int width, int height)
{
    // Done once for the grabber's life. slot_taken_ is set even when the port is 0, so the lack of
    // ports is reported a single time and later calls end quietly at the port test below.
    if (!slot_taken_) {
        const qel_stream_slot slot = qel_streams().open_stream();
        slot_taken_ = true;
        slot_name_ = slot.name;
        if (slot.rtp_port == 0)
            qel_report_error("Network grabber " + slot.name + ": no port pair is left; it does not stream");
        slot_port_ = slot.rtp_port;
        slot_destination_ = slot.destination;
        slot_ttl_ = slot.ttl;
        slot_url_ = slot.url;
    }
    if (slot_port_ == 0)
        return;
    qel_stream_target target{slot_destination_, slot_port_, slot_ttl_, host_name()};
    qel_stream_sender::callbacks hooks;
    // The callbacks run on the stream's thread and outlive nothing: the
    // sender joins that thread before this grabber lets go of it.
    const std::string name = slot_name_, url = slot_url_;
    std::shared_ptr<qel_handover_queue<std::string>> labels = labels_;
    hooks.ready = [this, name, url, labels](const std::string& muxer_sdp) {
        // The registry gets the muxer's text first, because session_sdp is then asked for the
        // description under the same name; that answer, not the muxer's text, is what sdp_ keeps.
        qel_streams().publish(name, muxer_sdp);
        const std::string sdp = qel_streams().session_sdp(name);
        {
            std::lock_guard<std::mutex> hold(sdp_lock_);
            sdp_ = sdp;
        }
        // A place without a URL shows its stream name in the label instead.
        labels->push(url.empty() ? name : url);
    };
    hooks.failed = [name](const std::string& reason) {
        qel_report_error("Network grabber " + name + ": " + reason + "; the stream ends");
    };
    try {
        sender_ = std::make_unique<qel_stream_sender>(width, height, target, std::move(hooks));
    } catch (const std::exception& e) {
        // A constructor that throws leaves sender_ null. Remembering the size keeps stream_step
        // from trying and reporting again in each frame.
        qel_report_error("Network grabber " + slot_name_ + ": " + e.what() + "; the stream ends");
        failed_w_ = width;
        failed_h_ = height;
    }
}

// Works in a fixed order: label, failed stream, changed size, start, hand-over. The frame method
// passes a fill that reads the region straight into the stream's buffer, and on false it grabs
// into the read-back instead.
bool qel_keystone2grabber_ipsink::stream_step(const std::function<void(unsigned char*)>& fill)
{
    labels_->drain([this](std::string& text) {
        url_ = text;
        set_label(text);
    });
    int w = 0, h = 0;
    grab_size(w, h);
    if (sender_ && sender_->failed()) {
        // The size is taken from the sender before stop_stream destroys it. It is the stream's
        // size, not the current grab's: if a 640 x 480 stream failed while the grab went to 800 x
        // 600, the new size is tried in this same frame.
        failed_w_ = sender_->width();
        failed_h_ = sender_->height();
        stop_stream();
    }
    if (sender_ && (sender_->width() != w || sender_->height() != h))
        stop_stream();
    if (!sender_) {
        if (w == 0 && h == 0)
            return false;  // not sized yet: nothing to say
        if (!streamable(w, h)) {
            // A grab of 5000 x 100 is reported in the first frame that meets it; the following
            // frames find it in refused_w_ and refused_h_ and stay quiet.
            if (w != refused_w_ || h != refused_h_)
                qel_report_error("Network grabber: a grab of " + std::to_string(w) + " x " + std::to_string(h) +
                                 " cannot be streamed (each side 1..4095)");
            refused_w_ = w;
            refused_h_ = h;
            return false;
        }
        if (w == failed_w_ && h == failed_h_)
            return false;
        // Cleared before the start, which may set it again. After 640 x 480 failed, a start at 800
        // x 600 forgets that, so going back to 640 x 480 is tried anew.
        failed_w_ = failed_h_ = 0;
        start_stream(w, h);
        if (!sender_)
            return false;
    }
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    // The read-back must agree with the grab size, for example 640 x 480 x 4 = 1228800 bytes, or
    // the frame is not handed over.
    if (readback().copy_size() != bytes)
        return false;
    // The stream's buffer holds exactly its own size, which is the grab's
    // here; hand_over refuses anything else.
    if (fill)
        return sender_->hand_over(bytes, fill);
    return sender_->hand_over(bytes, [this](uint8_t* to) { copy_grabbed_pixels(to); });
}

void qel_keystone2grabber_ipsink::open_settings_dialog()
{
    const qel_grabber_settings shown = qel_grabber_settings_shown(*this, qel_network_grabber_defaults());
    qel_grabber_settings entered = shown;
    bool ok = false;
    // Made before the question is asked, because the grabber can go away while it is open. gone()
    // must be checked before any member is used again.
    const qel_grabber_watch watch(*this);
    if (ask_settings) {
        ok = ask_settings(shown, entered);
    } else {
        qel_dialog_ipgrabber dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, -1,
                                    wxGetTranslation("Network Grabber Settings"));
        dialog.show_settings(shown);
        ok = dialog.ShowModal() == wxID_OK;
        entered = dialog.entered_settings();
    }
    if (watch.gone())
        return;
    qel_apply_grabber_settings(*this, ok, entered);
}

bool qel_keystone2grabber_ipsink::write_sdp_file(const std::string& path)
{
    return write_sdp_file(path, sdp_text());
}

bool qel_keystone2grabber_ipsink::write_sdp_file(const std::string& path, const std::string& text)
{
    if (text.empty()) {
        qel_report_error("Make SDP file: the stream is not set up yet (it starts with a grab size); nothing written");
        return false;
    }
    // A description written before stays whole until the new one is on disk.
    std::string problem;
    if (qel_save_text(path, text, &problem))
        return true;
    qel_report_error("Make SDP file: " + problem);
    return false;
}

std::string qel_keystone2grabber_ipsink::sdp_file_for(const std::string& chosen)
{
    // The save dialog offers the suggested name with only its stem
    // selected: a name typed over it that ends in ".sdp" keeps the
    // suggestion's ".sdp" as well.
    const std::string ext = ".sdp";
    std::string file = chosen;
    // Case is ignored and just the last extension is cut: "a.SDP.sdp" becomes "a.SDP".
    if (qel_ends_with_ignoring_case(file, ext + ext))
        file.erase(file.size() - ext.size());
    return qel_name_with_extension(file, ext, false).value_or(file);
}

void qel_keystone2grabber_ipsink::save_sdp_file()
{
    // Before the first start there is no slot name, so "qelstream.sdp" is suggested.
    const std::string suggested = (slot_name_.empty() ? std::string("qelstream") : slot_name_) + ".sdp";
    std::string path;
    const qel_grabber_watch watch(*this);
    if (ask_sdp_path) {
        path = ask_sdp_path(suggested);
    } else {
        wxFileDialog dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr,
                            wxGetTranslation("Save Session SDP File"), wxEmptyString, wxString::FromUTF8(suggested),
                            wxT("*.sdp"), wxFD_SAVE);
        if (dialog.ShowModal() == wxID_OK)
            path = dialog.GetPath().utf8_string();
    }
    // An empty path means the question was cancelled. The watch covers a grabber that went away
    // meanwhile, since the write below reads its description.
    if (path.empty() || watch.gone())
        return;
    const std::string file = sdp_file_for(path);
    qel_save_asked(file, [&](std::string&) { return write_sdp_file(file); });
}

void qel_keystone2grabber_ipsink::save_xml(TiXmlElement* parent)
{
    save_sized_element(parent, "Keystone2Grabber_IPSink");
}

void qel_keystone2grabber_ipsink::load_xml(const TiXmlElement* element, int generation)
{
    if (element)
        load_sized_element(element, generation, "network grabber", qel_kind_grabber_ip);
}
