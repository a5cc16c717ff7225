// Which codec plays a movie file that the movie decoder can open: the movie
// decoder itself (its audio, no capture) or the program's own cached movie
// path (full speed control, capture first). A person may be asked; the
// dialog lives above the media room, so the application installs it here.
#pragma once
#include <functional>
#include <string>

struct qel_codec_choice {
    bool internal = false;  // the cached movie path; else the movie decoder
    bool remember = false;  // store the choice for this file
};

// The question to a person, given the movie's full path; installed by the
// application at start-up, none in programs without one (tests).
using qel_codec_chooser = std::function<qel_codec_choice(const std::string& path)>;

// Installs the chooser (none: the unattended answer for every file) and
// returns the one installed before.
qel_codec_chooser qel_set_codec_chooser(qel_codec_chooser chooser);

// What plays `path`. The installed chooser is asked only when a person
// started the open and the call runs on the main thread; a remote command,
// a worker thread or a program without a chooser gets the unattended answer:
// the movie decoder, nothing remembered (the question comes again the next
// time a person opens the file).
qel_codec_choice qel_choose_codec(const std::string& path, bool opened_by_person);
