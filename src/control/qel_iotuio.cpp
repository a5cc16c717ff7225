/*
 * Translates a tracker's messages into events in two steps that depend on each other: an "alive"
 * message fills sessions_ with the live touches, and a later "set" message finds its tap there and
 * posts its values. The constructor lays out the key tables from profiles_ and max_taps_, and
 * handle_osc builds the same names with tap_text to look the keys up. A "set" for a session the
 * latest "alive" did not list is reported and posts nothing.
 */
#include "control/qel_iotuio.h"

#include "core/qel_configstore.h"

#include <osc/OscReceivedElements.h>

#include <cstdio>

namespace {
std::string tap_text(const std::string& profile, int tap, const std::string& parameter)
{
    char text[256];
    std::snprintf(text, sizeof text, "%s_Tap%02i_%s", profile.c_str(), tap, parameter.c_str());
    return text;
}
}

qel_iotuio::qel_iotuio() : qel_iobase("tuiomappings")
{
    {
        qel_configref config;
        max_taps_ = config->get_int("/io/tuio", "max_tap_count", 5);
    }
    profiles_["2Dcur"] = {"s", "x", "y", "X", "Y", "m"};
    int base = 0;
    for (const auto& [profile, parameters] : profiles_) {
        int j = 0;
        for (const std::string& parameter : parameters) {
            if (parameter == "s")
                continue;
            for (int tap = 0; tap < max_taps_; ++tap) {
                const std::string text = tap_text(profile, tap, parameter);
                // keyA is the tap within the profile's block and keyB the parameter's place with
                // "s" left out: "2Dcur_Tap03_X" becomes (3, 2).
                text_to_key_[text] = {base + tap, j};
                key_to_text_[base + tap][j] = text;
                key_names_.push_back(text);
            }
            ++j;
        }
        // Blocks of 100 keep the profiles' keyA values apart as long as max_taps_ is 100 at most.
        base += 100;
    }
}

std::string qel_iotuio::key_to_text(int keyA, int keyB)
{
    auto row = key_to_text_.find(keyA);
    if (row == key_to_text_.end())
        return std::string();
    auto it = row->second.find(keyB);
    return it == row->second.end() ? std::string() : it->second;
}

void qel_iotuio::text_to_key(const std::string& text, int& keyA, int& keyB)
{
    auto it = text_to_key_.find(text);
    if (it == text_to_key_.end()) {
        keyA = keyB = io_no_key;
        return;
    }
    keyA = it->second.first;
    keyB = it->second.second;
}

int qel_iotuio::tap_of_session(int session) const
{
    auto it = sessions_.find(session);
    return it == sessions_.end() ? -1 : it->second;
}

std::string qel_iotuio::handle_osc(const osc::ReceivedMessage& message)
{
    const std::string address = message.AddressPattern();
    auto report = [&](const std::string& text) {
        reports_.log(address + " " + text, text);
        return text;
    };
    auto arg = message.ArgumentsBegin();
    const auto end = message.ArgumentsEnd();
    if (arg == end)
        return report("TUIO IO: no command found");
    if (!arg->IsString())
        return std::string();
    const std::string command = arg->AsStringUnchecked();
    ++arg;
    if (command == "alive") {
        // The new list replaces the old one whole, so a tap number can change: after sessions 12
        // and 15 as taps 0 and 1, a list of 15 alone makes it tap 0.
        sessions_.clear();
        int n = 0;
        for (; arg != end && arg->IsInt32(); ++arg)
            sessions_[arg->AsInt32Unchecked()] = n++;
        return std::string();
    }
    if (command != "set")
        return std::string();  // the tracker's frame sequence and the like

    if (arg == end)
        return report("TUIO IO: set command has no index");
    if (!arg->IsInt32())
        return report("TUIO IO: set index is not a number");
    const int tap = tap_of_session(arg->AsInt32Unchecked());
    if (tap < 0)
        return report("TUIO IO: Session ID (temporary object ID) unknown");
    ++arg;
    // Cuts off the six characters of "/tuio/", so "/tuio/2Dcur" leaves "2Dcur".
    const std::string profile = address.size() > 6 ? address.substr(6) : std::string();
    auto p = profiles_.find(profile);
    if (p == profiles_.end() || p->second.size() < 2)
        return std::string();
    // A tap past the table has no keys of its own: its values are dropped
    // rather than posted under another tap's.
    if (tap >= max_taps_)
        return std::string();
    // Starts at 1 because the session id, parameter 0, is already read. Values go out as they are
    // met: with only two of the five present, x and y are posted before the report.
    for (size_t i = 1; i < p->second.size(); ++i, ++arg) {
        int keyA = io_no_key, keyB = io_no_key;
        text_to_key(tap_text(profile, tap, p->second[i]), keyA, keyB);
        if (arg == end)
            return report("TUIO IO: set command missing values");
        if (!arg->IsFloat())
            return report("TUIO IO: set command value is not a float");
        post_event(keyA, keyB, arg->AsFloatUnchecked(), io_event_set, io_source_tuio);
    }
    return std::string();
}
