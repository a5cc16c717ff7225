// A recorded lecture or conference session: its date, title, file path, the
// language for text recognition and a list of speakers with their titles.
// It shows the current speaker in the main window's status bar and hands
// name and title to every text media (lower-third titles), and keeps itself
// in a session file ("*.rec"). Nothing in the program creates one; tests
// do. Main thread only.
#pragma once
#include "core/qel_filesaveable.h"
#include "core/qel_gl.h"

#include <string>
#include <vector>

class qel_dorvexsession : public qel_filesaveable {
public:
    qel_dorvexsession();
    ~qel_dorvexsession() override = default;

    // Writes the session file (declared UTF-8, which is what is written).
    // The entry a load makes of the session itself is not written: it is
    // made again by the next load.
    bool save_file(const std::string& file) override;
    // A file that is missing, not well-formed or no session file answers
    // false and changes nothing.
    bool load_file(const std::string& file) override;

    // Every field to its default (the colour stays), shown, not loaded.
    void reset();
    void first_speaker();
    // One entry on or back, held at the first and the last.
    void step_speaker(bool forward);
    // Only while the main window has a status bar: fields 0 to 3 get name,
    // title, session title and language; then every text media gets name
    // and title.
    void show_current_speaker();

    const std::string& get_date() const { return date_; }
    const std::string& get_title() const { return title_; }
    const std::string& get_file_path() const { return file_path_; }
    const std::string& get_language() const { return language_; }
    const std::vector<std::string>& speaker_names() const { return names_; }
    const std::vector<std::string>& speaker_titles() const { return titles_; }
    int current_speaker() const { return current_; }
    bool is_loaded() const { return loaded_; }
    const qel_color& get_color() const { return color_; }

    void set_date(const std::string& d) { date_ = d; }
    void set_title(const std::string& t) { title_ = t; }
    void set_file_path(const std::string& p) { file_path_ = p; }
    void set_language(const std::string& l) { language_ = l; }
    // A speaker appended by hand; an empty title writes no "Title".
    void add_speaker(const std::string& name, const std::string& title);

private:
    std::string date_;
    std::string title_;
    std::string file_path_;
    std::vector<std::string> titles_;
    std::vector<std::string> names_;
    std::string language_;
    bool loaded_ = false;
    qel_color color_;
    int current_ = 0;
    // The first entry stands for the session itself (made by a load).
    bool first_is_session_ = false;
};
