// The TUIO device: multi-touch "2Dcur" messages from a TUIO tracker, handed
// over by the OSC dispatch, become IO events. Each live touch is a tap,
// numbered by its place in the tracker's latest "alive" list; every "set"
// posts one event per cursor parameter (x, y, X, Y, m).
//
// Main thread only; created and deleted by the start-up owner.
#pragma once
#include "control/qel_iobase.h"
#include "control/qel_log_limiter.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace osc {
class ReceivedMessage;
}

class qel_iotuio : public qel_iobase {
public:
    // Reads "/io/tuio" "max_tap_count" (default 5) once and builds the key
    // tables.
    qel_iotuio();

    std::string get_name() override { return "TUIO"; }
    std::vector<std::string> get_key_names() override { return key_names_; }
    // Empty for a pair outside the table.
    std::string key_to_text(int keyA, int keyB) override;
    // io_no_key in both for a text outside the table.
    void text_to_key(const std::string& text, int& keyA, int& keyB) override;

    // One message whose address contains "/tuio". Returns the report it
    // caused (empty when none); reports go to the log, one per address per
    // 10 s, since any sender can cause them.
    std::string handle_osc(const osc::ReceivedMessage& message);

    int tap_of_session(int session) const;

private:
    std::map<std::string, std::pair<int, int>> text_to_key_;
    std::map<int, std::map<int, std::string>> key_to_text_;
    // Profile name -> parameter names; the first is the session id.
    std::map<std::string, std::vector<std::string>> profiles_;
    std::vector<std::string> key_names_;
    std::map<int, int> sessions_;  // session id -> tap index
    int max_taps_ = 5;
    qel_log_limiter reports_;
};
