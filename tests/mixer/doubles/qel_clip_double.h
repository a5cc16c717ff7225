// What the stand-in clip and previewable record, for the layer tests.
#pragma once
#include <string>
#include <vector>

struct test_preview_request {
    const void* owner = nullptr;
    std::string text;
    double u = 0.0, v = 0.0;
    int quality = 0;
};

// Every send_preview since the last clear.
std::vector<test_preview_request>& test_preview_requests();
// Calls of qel_clip::render since the last clear.
int& test_clip_renders();
