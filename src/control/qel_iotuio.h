// The TUIO device (multi-touch taps). Until its messages are read it is an
// IO device with a map and no events of its own. Main thread only; created
// and deleted by the start-up owner.
#pragma once
#include "control/qel_iobase.h"

class qel_iotuio : public qel_iobase {
public:
    qel_iotuio() : qel_iobase("tuiomappings") {}
    std::string get_name() override { return "TUIO"; }
    std::string key_to_text(int keyA, int keyB) override { return numeric_key_text(keyA, keyB); }
    void text_to_key(const std::string& text, int& keyA, int& keyB) override
    {
        read_numeric_key(text, keyA, keyB);
    }
};
