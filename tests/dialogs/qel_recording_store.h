// A settings store for the dialog tests: the configuration store, with
// every read and write noted as "path key".
#pragma once
#include "core/qel_configstore.h"
#include "dialogs/qel_settings_protocol.h"

#include <string>
#include <vector>

namespace {
// Each getter and setter first appends path and key, joined by a space, to one of two lists, then
// hands the call unchanged to the configuration store through a temporary qel_configref. A test
// can thus check which keys a dialog touched and in what order, while the values really land in
// the store. Calls made directly on the configuration store bypass the lists.
class recording_store : public qel_settings_store {
public:
    // Reads and writes are kept apart, so their order relative to each other is lost. Nothing here
    // clears them.
    std::vector<std::string> reads, writes;

    int get_int(const std::string& p, const std::string& k, int d) override
    {
        // "/osc/sending/" with "port" is noted as "/osc/sending/ port".
        reads.push_back(p + " " + k);
        return qel_configref()->get_int(p, k, d);
    }
    bool get_bool(const std::string& p, const std::string& k, bool d) override
    {
        reads.push_back(p + " " + k);
        return qel_configref()->get_bool(p, k, d);
    }
    std::string get_string(const std::string& p, const std::string& k, const std::string& d) override
    {
        reads.push_back(p + " " + k);
        return qel_configref()->get_string(p, k, d);
    }
    double get_double(const std::string& p, const std::string& k, double d) override
    {
        reads.push_back(p + " " + k);
        return qel_configref()->get_double(p, k, d);
    }
    void set_int(const std::string& p, const std::string& k, int v) override
    {
        writes.push_back(p + " " + k);
        qel_configref()->set_int(p, k, v);
    }
    void set_bool(const std::string& p, const std::string& k, bool v) override
    {
        writes.push_back(p + " " + k);
        qel_configref()->set_bool(p, k, v);
    }
    void set_string(const std::string& p, const std::string& k, const std::string& v) override
    {
        writes.push_back(p + " " + k);
        qel_configref()->set_string(p, k, v);
    }
    void set_double(const std::string& p, const std::string& k, double v) override
    {
        writes.push_back(p + " " + k);
        qel_configref()->set_double(p, k, v);
    }
};

}  // namespace
