#include "control/qel_iobase.h"

#include "control/qel_control_globals.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_iomidi.h"
#include "core/qel_configstore.h"
#include "core/qel_globals.h"
#include "core/qel_number.h"
#include "widgets/qel_address_resolver.h"
#include "widgets/qel_route.h"
#include "widgets/qel_tween.h"
#include "widgets/qel_widget.h"

#include <tinyxml.h>
#include <wx/button.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {
// Guards the distribution: held while one runs and while it is replaced.
std::mutex distribution_mutex;
qel_iobase::distribution& current_distribution()
{
    static qel_iobase::distribution d;
    return d;
}

std::string dialog_title()
{
    return wxGetTranslation("Please Select a Filename").ToStdString();
}
}

std::function<unsigned(int)> qel_iobase::set_patch_preview;

std::vector<qel_iobase*>& io_devices()
{
    static std::vector<qel_iobase*> devices;
    return devices;
}

void process_all_io_devices()
{
    // A device may be added while another processes (none is today); the
    // size is read again on every step.
    auto& devices = io_devices();
    for (size_t i = 0; i < devices.size(); ++i)
        devices[i]->process();
}

void qel_iobase::set_distribution(distribution d)
{
    std::lock_guard<std::mutex> lock(distribution_mutex);
    current_distribution() = std::move(d);
}

qel_iobase::qel_iobase(const std::string& config_name)
    : qel_filesaveable("settings_" + config_name, "*." + config_name, dialog_title()),
      config_name_(config_name)
{
    load_mapping(get_mapping_xml());
    io_devices().push_back(this);
}

qel_iobase::~qel_iobase()
{
    // Leaving the list here keeps the frame's IO step from reaching a device
    // that is gone, whoever deletes it.
    auto& devices = io_devices();
    devices.erase(std::remove(devices.begin(), devices.end(), this), devices.end());
    // The facets outlive the devices at shutdown (the registry goes later).
    for (auto& [a, row] : entries_)
        for (auto& [b, e] : row)
            for (qel_iofacet* f : e.facets)
                f->device_gone();
}

bool qel_iobase::send_value(int, int, float)
{
    return false;
}

std::string qel_iobase::config_path()
{
    qel_configref config;
    const int n = config->get_int("/" + config_name_ + "/", "currentconfig", 0);
    return "/" + config_name_ + "/config" + std::to_string(n) + "/";
}

// --- Events ------------------------------------------------------------------

void qel_iobase::post_event(int keyA, int keyB, float value, int type, int source)
{
    std::lock_guard<std::mutex> lock(device_mutex_);
    auto& row = pending_[keyA];
    auto it = row.find(keyB);
    if (it == row.end()) {
        if (pending_count_ >= max_event_keys) {
            if (row.empty())
                pending_.erase(keyA);
            report_excess_keys();
            return;
        }
        it = row.emplace(keyB, pending_event{}).first;
        ++pending_count_;
    }
    it->second = pending_event{value, type, source};
    std::lock_guard<std::mutex> dlock(distribution_mutex);
    if (current_distribution())
        current_distribution()(get_name(), key_to_text(keyA, keyB), value, type, source);
}

void qel_iobase::process()
{
    // The events are taken out under the lock and dispatched without it: a
    // listener or receiver may post into this device, and its event then
    // waits for the next frame instead of deadlocking this one.
    pending_map events;
    {
        std::lock_guard<std::mutex> lock(device_mutex_);
        events.swap(pending_);
        pending_count_ = 0;
    }
    for (const auto& [keyA, row] : events)
        for (const auto& [keyB, e] : row)
            dispatch_event(keyA, keyB, e.value, e.type, e.source);
}

void qel_iobase::dispatch_event(int keyA, int keyB, float value, int type, int source)
{
    // A listener may remove itself while it hears the event.
    const std::vector<qel_iolistener*> listeners(listeners_.begin(), listeners_.end());
    for (qel_iolistener* l : listeners)
        if (listeners_.count(l))
            l->handle_io_event(keyA, keyB, value, type, source);
    if (!learn_windows_.empty())
        fill_learn_windows(key_to_text(keyA, keyB));
    // A pair without an entry has no lines and no facets: with the table
    // full there is nothing more to do for it.
    io_mapentry* e = event_entry(keyA, keyB);
    if (!e)
        return;
    e->last_value = value;
    // A copy: a receiver may change the map while it is driven.
    const io_mapentry driven = *e;
    drive_receivers(driven, value, type);
    for (qel_iofacet* f : driven.facets)
        if (const io_mapentry* now = find_entry(keyA, keyB))
            if (std::find(now->facets.begin(), now->facets.end(), f) != now->facets.end())
                f->show_event(value);
}

void qel_iobase::add_facet(int keyA, int keyB, qel_iofacet* facet)
{
    std::vector<qel_iofacet*>& facets = entry(keyA, keyB).facets;
    if (std::find(facets.begin(), facets.end(), facet) == facets.end())
        facets.push_back(facet);
}

void qel_iobase::remove_facet(int keyA, int keyB, qel_iofacet* facet)
{
    auto a = entries_.find(keyA);
    if (a == entries_.end())
        return;
    auto b = a->second.find(keyB);
    if (b == a->second.end())
        return;
    std::vector<qel_iofacet*>& facets = b->second.facets;
    facets.erase(std::remove(facets.begin(), facets.end(), facet), facets.end());
}

void qel_iobase::clear_facets(int keyA, int keyB)
{
    auto a = entries_.find(keyA);
    if (a != entries_.end()) {
        auto b = a->second.find(keyB);
        if (b != a->second.end())
            b->second.facets.clear();
    }
}

void qel_iobase::remove_learn_window(int window_id)
{
    learn_windows_.erase(std::remove(learn_windows_.begin(), learn_windows_.end(), window_id), learn_windows_.end());
}

void qel_iobase::fill_learn_windows(const std::string& text)
{
    const wxString label = wxString::FromUTF8(text);
    for (int id : learn_windows_) {
        wxWindow* w = wxWindow::FindWindowById(id);
        if (auto* t = dynamic_cast<wxTextCtrl*>(w)) {
            t->Enable();
            t->SetValue(label);
        } else if (auto* b = dynamic_cast<wxButton*>(w)) {
            b->Enable();
            b->SetLabel(label);
        }
    }
    learn_windows_.clear();
}

void qel_iobase::drive_receivers(const io_mapentry& entry, float value, int type)
{
    if (entry.lines.empty())
        return;
    qel_ref<qel_address_resolver> resolver;
    for (const iomapline& line : entry.lines) {
        try {
            qel_ptr<qel_widget> w = resolver->resolve(line.receiver);
            if (!w)
                continue;
            if (line.type == 1) {
                w->set_value(value);
                continue;
            }
            const double delta = type == io_event_decrement ? -line.delta : line.delta;
            const double from = w->get_value();
            w->get_tween().start(qel_clock_ms, from, value, line.time_ms, delta, line.type);
        } catch (const char*) {
            // A receiver that went away while it was resolved: the next line.
        }
    }
}

// --- Entries and queries -----------------------------------------------------

io_mapentry& qel_iobase::entry(int keyA, int keyB)
{
    const auto made = entries_[keyA].try_emplace(keyB);
    if (made.second)
        ++entry_count_;
    return made.first->second;
}

io_mapentry* qel_iobase::event_entry(int keyA, int keyB)
{
    const auto a = entries_.find(keyA);
    if (a != entries_.end()) {
        const auto b = a->second.find(keyB);
        if (b != a->second.end())
            return &b->second;
    }
    if (entry_count_ >= max_event_keys) {
        report_excess_keys();
        return nullptr;
    }
    return &entry(keyA, keyB);
}

void qel_iobase::report_excess_keys()
{
    // Made-up key pairs come from simulated or forwarded events of other
    // machines: one line, never a box.
    if (excess_reported_.exchange(true))
        return;
    wxLogMessage("IO: the %s device keeps at most %zu key pairs; events on further pairs are dropped",
                 wxString::FromUTF8(get_name()), max_event_keys);
}

const io_mapentry* qel_iobase::find_entry(int keyA, int keyB) const
{
    const auto a = entries_.find(keyA);
    if (a == entries_.end())
        return nullptr;
    const auto b = a->second.find(keyB);
    return b == a->second.end() ? nullptr : &b->second;
}

bool qel_iobase::has_mapping(int keyA, int keyB) const
{
    return find_entry(keyA, keyB) != nullptr;
}

bool qel_iobase::has_lines(int keyA, int keyB) const
{
    const io_mapentry* e = find_entry(keyA, keyB);
    return e && !e->lines.empty();
}

float qel_iobase::get_last_value(int keyA, int keyB) const
{
    const io_mapentry* e = find_entry(keyA, keyB);
    return e ? e->last_value : static_cast<float>(io_no_key);
}

std::vector<qel_ptr<qel_widget>> qel_iobase::resolve_receivers(int keyA, int keyB)
{
    std::vector<qel_ptr<qel_widget>> out;
    const io_mapentry* e = find_entry(keyA, keyB);
    if (!e)
        return out;
    qel_ref<qel_address_resolver> resolver;
    for (const iomapline& line : e->lines)
        out.push_back(resolver->resolve(line.receiver));
    return out;
}

bool qel_iobase::find_receiver_key(const std::string& receiver, int& keyA, int& keyB) const
{
    const auto it = receiver_index_.find(receiver);
    if (it == receiver_index_.end())
        return false;
    keyA = it->second.first;
    keyB = it->second.second;
    return true;
}

void qel_iobase::send_to_receiver_key(const std::string& receiver, float value)
{
    int a = 0, b = 0;
    if (find_receiver_key(receiver, a, b))
        send_value(a, b, value);
}

// --- Key texts -------------------------------------------------------------

std::string qel_iobase::numeric_key_text(int keyA, int keyB)
{
    if (keyA == io_no_key && keyB == io_no_key)
        return "--/--";
    return std::to_string(keyA) + "/" + std::to_string(keyB);
}

void qel_iobase::read_numeric_key(const std::string& text, int& keyA, int& keyB)
{
    keyA = keyB = io_no_key;
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.size() != 2)
        return;
    int keys[2];
    for (int i = 0; i < 2; ++i) {
        const char* s = pieces[i].c_str();
        char* end = nullptr;
        const long v = std::strtol(s, &end, 10);
        if (end == s || *end != '\0')
            return;
        keys[i] = static_cast<int>(v);
    }
    keyA = keys[0];
    keyB = keys[1];
}

// --- Expression functions ------------------------------------------------------

double io_value(qel_iobase* device, double keyA, double keyB)
{
    // A key pair from a route's expression may be any number: one beyond
    // an int or none at all names no key.
    const std::optional<int> a = qel_int_within(keyA), b = qel_int_within(keyB);
    if (!device || !a || !b)
        return 0.0;
    const io_mapentry* e = device->find_entry(*a, *b);
    if (!e || e->last_value == static_cast<float>(io_no_key))
        return 0.0;
    return e->last_value;
}

double io_send(qel_iobase* device, double keyA, double keyB, double value)
{
    const std::optional<int> a = qel_int_within(keyA), b = qel_int_within(keyB);
    const std::optional<float> v = qel_finite_float(value);
    if (!device || !a || !b || !v)
        return 0.0;
    return device->send_value(*a, *b, *v) ? 1.0 : 0.0;
}

double dmx_send(double channel, double value)
{
    return io_send(g_iodmx, 0.0, channel, value);
}

double midi_send(double keyA, double keyB, double, double value)
{
    return io_send(static_cast<qel_iobase*>(g_iomidi), keyA, keyB, value);
}

void qel_install_route_device_functions()
{
    qel_route_device_functions f;
    f.midi = [](double a, double b) { return io_value(static_cast<qel_iobase*>(g_iomidi), a, b); };
    f.keyboard = [](double a, double b) { return io_value(static_cast<qel_iobase*>(g_iokeyboard), a, b); };
    f.dmx = [](double channel) { return io_value(g_iodmx, 0.0, channel); };
    qel_set_route_device_functions(f);
}
