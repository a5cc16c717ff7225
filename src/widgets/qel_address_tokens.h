// The parts of an address that are still to be walked, for lookups below
// a widget (keystone elements, the sequencer's timelines). Main thread only.
#pragma once
#include "core/qel_helpers.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

class qel_address_tokens {
public:
    explicit qel_address_tokens(std::vector<std::string> tokens) : tokens_(std::move(tokens)) {}
    // The parts of an address split at "/", empty pieces skipped.
    static qel_address_tokens from_address(const std::string& address)
    {
        std::vector<std::string> parts;
        for (std::string& part : qel_split(address, '/'))
            if (!part.empty())
                parts.push_back(std::move(part));
        return qel_address_tokens(std::move(parts));
    }
    bool more() const { return pos_ < tokens_.size(); }
    // The next part, or empty when none is left.
    std::string next() { return more() ? tokens_[pos_++] : std::string(); }

private:
    std::vector<std::string> tokens_;
    size_t pos_ = 0;
};
