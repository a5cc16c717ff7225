// Base of every IO device (MIDI, keyboard, timer, TUIO, DMX) and the IO event
// maps that turn a device's key pairs into widget values and tweens.
//
// Threads: post_event may run on any thread (the MIDI reader posts from its
// own); everything else is main thread only. The start-up owner (app) creates
// and deletes the devices; each device enters io_devices on construction and
// leaves it on destruction.
#pragma once
#include "core/qel_filesaveable.h"
#include "widgets/qel_ptr.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class TiXmlElement;
class qel_widget;

// Who produced an IO event.
enum io_source : int {
    io_source_facet = 1,
    io_source_keyboard = 2,
    io_source_midi = 3,
    io_source_dmx = 4,
    io_source_wii = 5,
    io_source_timer = 7,
    io_source_tuio = 8,
};

// What an IO event's value means.
enum io_event_type : int {
    io_event_set = 1,
    io_event_increment = 2,
    io_event_decrement = 3,
};

// A key of "none".
constexpr int io_no_key = -33;

// Hears every event its device dispatches, on the main thread. Non-owning:
// a listener removes itself from the device before it goes.
class qel_iolistener {
public:
    virtual ~qel_iolistener() = default;
    virtual void handle_io_event(int keyA, int keyB, float value, int type, int source) = 0;
};

// An on-screen area bound to one key pair of a device (the controller map's
// facets). Non-owning both ways: a facet leaves its device when it goes, and
// a device that goes first tells its facets through device_gone.
class qel_iofacet {
public:
    virtual ~qel_iofacet() = default;
    // Every event the device dispatches on the facet's key pair.
    virtual void show_event(float value) = 0;
    virtual void device_gone() = 0;
};

// One line of an IO event map: a key pair driving one receiver address.
struct iomapline {
    int keyA = io_no_key;
    int keyB = io_no_key;
    std::string receiver;
    double delta = 0.0;    // tween rate or target; negated for decrements
    double time_ms = 0.0;  // tween duration
    int type = 1;          // 1 sets the value at once; any other is the tween mode
};

// A line as its "iomapline" element holds it (missing attributes keep the
// defaults above, a missing receiver is empty; types 1 and 2 keep their
// stored delta and time), and the element of a line, attributes in the
// file's order.
iomapline read_iomapline(const TiXmlElement& element);
TiXmlElement iomapline_element(const iomapline& line);

// A picture a map line's receiver stands for (the event map editor shows it).
struct io_preview {
    unsigned texture = 0;
    double width = 1.0;
    double height = 1.0;
};

// Everything a device knows of one key pair.
struct io_mapentry {
    std::vector<iomapline> lines;  // in the order they were loaded
    std::vector<io_preview> previews;
    std::vector<qel_iofacet*> facets;  // non-owning
    float last_value = 0.0f;  // of the last dispatched event
    int keyA = 0;
    int keyB = 0;
};

class qel_iobase : public qel_filesaveable {
public:
    // The event distribution over OSC: (device name, key text, value, type,
    // source). Runs on the posting thread while the device's mutex is held.
    using distribution = std::function<void(const std::string& device, const std::string& key,
                                            float value, int type, int source)>;

    // Reads the current map from the configuration store; enters io_devices.
    explicit qel_iobase(const std::string& config_name);
    ~qel_iobase() override;

    // --- What each kind of device says -----------------------------------
    virtual std::string get_name() = 0;
    virtual std::string key_to_text(int keyA, int keyB) = 0;
    // io_no_key in both on a text the device cannot read.
    virtual void text_to_key(const std::string& text, int& keyA, int& keyB) = 0;
    // The key texts the event map editor offers; none by default.
    virtual std::vector<std::string> get_key_names() { return {}; }
    // Outputs a value on a key pair; false where the device has no output.
    virtual bool send_value(int keyA, int keyB, float value);

    // --- Events --------------------------------------------------------------
    // Any thread. Keeps the event as the key pair's pending one (an earlier
    // pending event of the pair is dropped) and hands it to the distribution.
    void post_event(int keyA, int keyB, float value, int type, int source);
    // Main thread, once per frame: dispatches the pending events in ascending
    // key-pair order. A device that polls or generates events first
    // overrides it and then calls the base.
    virtual void process();
    // Main thread: listeners, learn requests, the pair's last value, the map
    // lines' receivers. Map facets call it for their own events directly.
    void dispatch_event(int keyA, int keyB, float value, int type, int source);

    void add_listener(qel_iolistener* listener) { listeners_.insert(listener); }
    void remove_listener(qel_iolistener* listener) { listeners_.erase(listener); }
    bool has_listener(const qel_iolistener* listener) const
    {
        return listeners_.count(const_cast<qel_iolistener*>(listener)) != 0;
    }
    // A toolkit text control or button (by window id) that shows the key text
    // of the next event dispatched, of any key pair; then it is forgotten.
    void add_learn_window(int window_id) { learn_windows_.push_back(window_id); }
    // Withdraws a request whose window moves on to another device or goes:
    // window ids are reused, so a stale one could fill a stranger's window.
    void remove_learn_window(int window_id);

    // "/<config name>/config<N>/", N from "/<config name>/" "currentconfig".
    std::string config_path();
    const std::string& get_config_name() const { return config_name_; }

    // --- The map ---------------------------------------------------------------
    // Rebuilds the lines (and the receiver index) from the element's
    // "iomapline" children.
    virtual void load_mapping(const TiXmlElement& element);
    // Replaces the map: of lines with the same keys and receiver the last one
    // stays; stores the result as the configuration node.
    virtual void set_mapping(const TiXmlElement& element);
    // The mapping file: a copy of the configuration node as root element.
    bool save_file(const std::string& file) override;
    bool load_file(const std::string& file) override;
    std::string check_file(const std::string& file) override;
    TiXmlElement get_mapping_xml();
    // Stores the element's children as the configuration node; the lines
    // stay as they are.
    void store_mapping_xml(const TiXmlElement& element);
    // Rebinds the lines of one key pair to another; lines that were bound to
    // the other lose their keys.
    void move_mapping(int fromA, int fromB, int toA, int toB);
    void remove_mapping(int keyA, int keyB);

    // The most key pairs a device keeps an entry for because events came on
    // them (mapped and faceted pairs always have theirs), and the most pairs
    // waiting for one frame. Far more than any controller has: a MIDI device
    // uses at most 16 x 256, a DMX universe 512. Events on further pairs are
    // heard by the listeners but leave no value, and events posted on further
    // pairs within one frame are dropped; the first of either is logged once.
    static constexpr size_t max_event_keys = 8192;

    // Binds a facet to the key pair (the entry is made when missing); the
    // facet hears every event dispatched on the pair from then on.
    void add_facet(int keyA, int keyB, qel_iofacet* facet);
    void remove_facet(int keyA, int keyB, qel_iofacet* facet);
    void clear_facets(int keyA, int keyB);

    bool has_mapping(int keyA, int keyB) const;
    bool has_lines(int keyA, int keyB) const;
    // io_no_key when the device has no entry for the pair.
    float get_last_value(int keyA, int keyB) const;
    const io_mapentry* find_entry(int keyA, int keyB) const;
    std::vector<io_preview> get_previews(int keyA, int keyB);
    // One pointer per line, empty where the receiver names no widget.
    std::vector<qel_ptr<qel_widget>> resolve_receivers(int keyA, int keyB);

    // Motor-fader feedback: outputs value on the key pair of the last line
    // that named receiver (compared exactly; callers pass lower case).
    void send_to_receiver_key(const std::string& receiver, float value);
    bool find_receiver_key(const std::string& receiver, int& keyA, int& keyB) const;

    // --- Process-wide ------------------------------------------------------------
    // Installs (or with an empty function removes) the OSC distribution of
    // posted events. Removing waits for a distribution that is running, so
    // after it returns no thread reaches the old one.
    static void set_distribution(distribution d);

    // What map lines use of higher rooms, installed by the start-up owner:
    // the preview texture of the set's patch at an index (0 when none).
    static std::function<unsigned(int index)> set_patch_preview;

protected:
    // For the devices' own text forms: keyA "/" keyB in decimal, "--/--" for
    // no key; and its reverse (exactly two integers, empty pieces skipped).
    static std::string numeric_key_text(int keyA, int keyB);
    static void read_numeric_key(const std::string& text, int& keyA, int& keyB);

private:
    struct pending_event {
        float value;
        int type;
        int source;
    };
    using pending_map = std::map<int, std::map<int, pending_event>>;

    io_mapentry& entry(int keyA, int keyB);
    // The pair's entry for an event; null when it has none and the device
    // keeps as many as it may.
    io_mapentry* event_entry(int keyA, int keyB);
    void report_excess_keys();
    void drive_receivers(const io_mapentry& entry, float value, int type);
    void fill_learn_windows(const std::string& text);
    // The stored lines with a line-by-line rewrite, then reloaded and stored.
    void rewrite_stored_lines(const std::function<bool(TiXmlElement& line)>& keep);

    std::set<qel_iolistener*> listeners_;  // non-owning
    std::string config_name_;
    std::vector<int> learn_windows_;
    std::map<int, std::map<int, io_mapentry>> entries_;
    // Lower-cased receiver -> key pair of the last line naming it.
    std::map<std::string, std::pair<int, int>> receiver_index_;
    size_t entry_count_ = 0;  // the pairs in entries_
    // Guards pending_ and pending_count_ only: posts from any thread, the
    // frame's drain.
    std::mutex device_mutex_;
    pending_map pending_;
    size_t pending_count_ = 0;
    std::atomic<bool> excess_reported_{false};
};

// Every device in creation order (non-owning).
std::vector<qel_iobase*>& io_devices();
// The frame's IO step: every device's process, in creation order.
void process_all_io_devices();

// Posts the IO events a text describes, such as "Midi 0/64 1, Keyboard
// (shift+)a 1": items separated by commas, each "device key [value
// [Increment|Decrement]]". A bad item is reported and skipped: in the error
// report for the program's own texts, in the rate-limited log for texts
// another machine sent.
void simulate_event(const std::string& text, bool from_remote = false);
// One item of that form, taken as it is.
void simulate_one_event(const std::string& item, bool from_remote = false);
// A key text as it goes into such a text: the comma key's text is written
// qel_comma_key_text, since a bare comma would end the item (the keyboard
// reads both spellings).
std::string qel_simulate_key_text(const std::string& key_text);
constexpr const char* qel_comma_key_text = "(comma)";

// The last dispatched value of a key pair (keys truncated); 0 without the
// device, the pair or a value.
double io_value(qel_iobase* device, double keyA, double keyB);
// Output through a device; 0 without the device, else 1 when sent.
double io_send(qel_iobase* device, double keyA, double keyB, double value);
double dmx_send(double channel, double value);
double midi_send(double keyA, double keyB, double unused, double value);

// Gives route expressions the devices' "midi", "keyboard" and "dmx" values.
// Start-up calls it once, before any route is made.
void qel_install_route_device_functions();
