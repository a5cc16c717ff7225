// The cache entry of a newly opened cache-backed media: finds which chunk
// files are missing or stale, marks the cache complete when none is, and
// otherwise (a person opening it on the main thread, not the program's first
// run) lets the person choose quality and frame rate and queues the missing
// chunks with the cache writer.
//
// The dialog and the message boxes live above the media engine; the
// application installs them here (tests install stand-ins).
#pragma once
#include <functional>
#include <string>

class qel_cached_media;

// What the compression dialog shows and what the person chose.
struct qel_compress_request {
    std::string media_name;  // name and extension
    int width = 0, height = 0;
    int quality = 0;          // 0 Very Fast, 1 Fast, 2 Excellent, 3 Lossless
    int frames_per_second = 0;  // 0: 25, 1: 30, 2: 60
};
// Shows the dialog modally; true for "Import". Main thread.
using qel_compress_dialog = std::function<bool(qel_compress_request& request)>;
// Installs the dialog and returns the one before. Without one, a new media
// is imported with the stored settings.
qel_compress_dialog qel_set_compress_dialog(qel_compress_dialog dialog);

// A modal question: returns wxID_YES, wxID_NO, wxID_OK or wxID_CANCEL.
using qel_media_question =
    std::function<int(const std::string& caption, const std::string& message, long style)>;
// Replaces how media questions are asked (tests record them); returns the
// one before. The default is the program's message box.
qel_media_question qel_set_media_question(qel_media_question question);
int qel_ask_media_question(const std::string& caption, const std::string& message, long style);

// True to go on opening the media; false when the person declined or a check
// stopped the import. Stale chunk files are deleted and count as missing.
bool compress_media(qel_cached_media& media);
