// The effect registry's private state, shared by its GL-free part
// (qel_effectregistry.cpp) and its drawing part (qel_effectregistry_gl.cpp).
// Include nowhere else.
#pragma once
#include "mixer/qel_effectregistry.h"
#include "mixer/qel_fxpack.h"
#include "platform/qel_framebuffer.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct qel_effectregistry::impl {
    std::string folder_asked;  // empty: beside the program
    std::string folder;        // absolute, with a trailing separator
    std::vector<std::unique_ptr<qel_fxpack>> packs;  // scan order
    std::map<std::string, qel_fxpack*> by_name;      // into packs; compared byte by byte
    std::unique_ptr<qel_framebuffer> framebuffer;    // the passes' target
    std::set<std::string> reported;                  // messages given since the scan
};
