// Base of every IO device. Devices are created and deleted on the main
// thread by the start-up owner, which keeps them in one list in creation
// order; process_events runs once per drawn frame.
#pragma once
#include <map>
#include <string>
#include <utility>

class qel_iobase {
public:
    qel_iobase();
    virtual ~qel_iobase();
    qel_iobase(const qel_iobase&) = delete;
    qel_iobase& operator=(const qel_iobase&) = delete;
    // Dispatches the events that arrived since the last frame.
    virtual void process_events() {}
    // Loads the device's IO mapping file at path.
    bool load_path(const std::string& path);
    // The last dispatched value of a key pair; 0 when it has none. The
    // devices keep no values until their event maps are built.
    virtual double io_value(int keyA, int keyB) const
    {
        (void)keyA;
        (void)keyB;
        return 0.0;
    }
    // Motor-fader feedback: outputs the value on the key pair whose mapping
    // line names receiver (an address in lower case); nothing when no line
    // names it.
    void send_to_receiver_key(const std::string& receiver, float value);

protected:
    // Outputs a value on a key pair; devices without output ignore it.
    virtual void send_value(int keyA, int keyB, float value)
    {
        (void)keyA;
        (void)keyB;
        (void)value;
    }
    // The key pair of the last mapping line that named each receiver. Filled
    // as mapping lines are read; there are none until IO maps are built.
    std::map<std::string, std::pair<int, int>> receiver_index_;
};

class qel_iomidi : public qel_iobase {};
class wxKeyEvent;

class qel_iokeyboard : public qel_iobase {
public:
    // A key press (down) or release from the canvases, as a keyboard IO event.
    virtual void key_event(const wxKeyEvent& event, bool down);
};
class qel_iotuio : public qel_iobase {};
class qel_iotimer : public qel_iobase {
public:
    // Posts the "system start" event when the timer maps it; with no mapping
    // there is nothing to post.
    void post_system_start() {}
    // The "Time Warp Setup" dialog; settings under "/io/dialog_timewarp".
    void define_time_warp();
    // Stops a running time warp, otherwise starts one.
    void run_time_warp();
    // The timer's time goes back to now.
    void stop_time_warp();
};

// Posts a textual list of IO events as if the devices had sent them.
void simulate_event(const std::string& text);

// Gives route expressions the devices' "midi", "keyboard" and "dmx" values.
// Start-up calls it once, before any route is made.
void qel_install_route_device_functions();
