// A playlist as the editor builds it, in a fresh working folder, whose cells
// are recording cells: every operation a container calls on a cell lands in
// one journal ("fire 0 3" = column 0, row 3 fired), and a cell can be told
// that its clip is on a layer.
#pragma once
#include "core/qel_configstore.h"
#include "show/qel_playlist.h"
#include "show/qel_playlistcontainer.h"
#include "show/qel_playlistitem.h"
#include "widgets/qel_widget_fixture.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class recording_item : public qel_playlistitem {
public:
    recording_item(qel_playlistcontainer* owner, int column, int row, std::vector<std::string>* journal)
        : qel_playlistitem(owner, column, row), journal_(journal)
    {
    }
    void execute() override { note("fire"); }
    void leave() override { note("pass"); }
    void arm_clip_end() override
    {
        note("hold");
        end_requested = true;
        qel_playlistitem::arm_clip_end();
    }
    void reset_running() override
    {
        if (playing)
            note("stop");
        playing = false;
    }
    void hold(bool on) override { note(on ? "pause" : "resume"); }
    bool has_layer() const override { return playing; }
    int get_time_ms() override { return time_ms; }

    // The clip of this cell is on a layer.
    bool playing = false;
    int time_ms = 0;
    // The container asked this cell to end its clip at its end.
    bool end_requested = false;

private:
    void note(const char* what)
    {
        journal_->push_back(std::string(what) + " " + std::to_string(PosCol) + " " + std::to_string(PosRow));
    }
    std::vector<std::string>* journal_;
};

class playlist_fixture {
public:
    playlist_fixture()
    {
        qel_playlistcontainer::make_item_hook = [this](qel_playlistcontainer* owner, int column, int row) {
            return new recording_item(owner, column, row, &journal);
        };
        playlist = std::make_unique<qel_playlist>();
    }
    ~playlist_fixture()
    {
        playlist.reset();
        qel_playlistcontainer::make_item_hook = nullptr;
    }

    qel_playlistcontainer& current() { return *playlist->current_container(); }
    recording_item& cell(int column, int row)
    {
        return static_cast<recording_item&>(*current().cell(column, row));
    }
    // The journal's lines that begin with the word, in order.
    std::vector<std::string> lines(const std::string& word) const
    {
        std::vector<std::string> out;
        for (const std::string& line : journal)
            if (line.rfind(word + " ", 0) == 0)
                out.push_back(line);
        return out;
    }
    // The rows fired, once per row however many columns fired it.
    std::vector<int> fired_rows() const
    {
        std::vector<int> rows;
        for (const std::string& line : lines("fire")) {
            const int row = std::stoi(line.substr(line.rfind(' ') + 1));
            if (line.rfind("fire 0 ", 0) == 0)
                rows.push_back(row);
        }
        return rows;
    }
    void set_comments(const std::vector<std::pair<int, std::string>>& comments)
    {
        for (const auto& [row, text] : comments)
            current().row_comment(row)->set_text(text);
    }

    registry_fixture registry;
    qel_configref config;
    std::vector<std::string> journal;
    std::unique_ptr<qel_playlist> playlist;
};
