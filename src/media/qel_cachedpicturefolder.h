// A numbered picture sequence (shot_0001.png, shot_0002.png, ...) played as
// a movie: media kind 2. Frames are decoded one at a time from the picture
// files until the media cache holds them, then come only from the cache.
//
// Made and opened by the media manager; open may run on any thread (a remote
// command), and then asks nothing. loadFrame runs on the main thread and on
// the cache writer's thread; one process-wide mutex keeps every picture
// decode of every folder on one thread at a time.
#pragma once
#include "media/qel_pooledmedia.h"

#include <string>
#include <vector>

class qel_cachedpicturefolder : public qel_pooledmedia {
public:
    qel_cachedpicturefolder();
    ~qel_cachedpicturefolder() override = default;

    int getKind() override { return kind; }
    bool open(const std::string& path) override;
    void loadFrame(int i, int unused = 4) override;
    void getTexture(int& frame, qel_media_client* client, int flag) override;
    bool isTimeBased() override { return true; }

    // Whether the picture file is one frame of a sequence to be opened as a
    // folder. Asks the person (and remembers the answer per folder) only
    // with may_ask on the main thread; otherwise an undecided folder is a
    // sequence.
    static bool is_image_sequence(const std::string& file, bool may_ask);
    // The number n of trailing sign or digit characters of the file's name
    // (0: not a sequence, out untouched), and into out the full paths of the
    // files of the same folder (not below it) whose names differ from it
    // only in those n characters, compared without case, in folder order.
    static int collect_sequence_files(const std::string& file, std::vector<std::string>& out);

    const std::vector<std::string>& sequence_files() const { return files; }

private:
    // The settings element of the file's folder: "/media/mediafilesettings/"
    // and the key of the folder's path (with a trailing separator: the key
    // earlier versions used).
    static std::string folder_settings_element(const std::string& file, bool with_separator = false);

    std::vector<std::string> files;
};
