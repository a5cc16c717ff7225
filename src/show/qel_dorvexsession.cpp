/*
 * Keeps a recording session's list of speakers with one of them current, and stores it as XML.
 * names_ and titles_ run in parallel and current_ indexes both. Whenever the position changes,
 * show_current_speaker passes the entry on to the status bar and the cached texts. A loaded file
 * puts the session itself at index 0, and first_is_session_ tells save_file to leave that entry
 * out of the speakers.
 */
#include "show/qel_dorvexsession.h"

#include "core/qel_xml.h"
#include "media/qel_cachedtext.h"

#include <tinyxml.h>
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/statusbr.h>

qel_dorvexsession::qel_dorvexsession()
    : qel_filesaveable("dorvexsession", "*.rec",
                       wxGetTranslation("Please Select a Dorvex Session File").utf8_string()),
      color_(qel_current_color())
{
    reset();
}

// Leaves color_ alone, so a colour outlives a reset and also the loading of a file that has none.
void qel_dorvexsession::reset()
{
    date_ = "9.7.2003";
    title_ = "Dorvex Recording Session";
    file_path_ = ".";
    titles_.clear();
    names_.clear();
    language_ = "deu";
    current_ = 0;
    first_is_session_ = false;
    // The lists are empty by now, so this blanks the name and title on display.
    show_current_speaker();
    loaded_ = false;
}

void qel_dorvexsession::add_speaker(const std::string& name, const std::string& title)
{
    // Both lists grow together, even for an empty title, so that an index means the same speaker
    // in each.
    names_.push_back(name);
    titles_.push_back(title);
}

void qel_dorvexsession::first_speaker()
{
    current_ = 0;
    show_current_speaker();
}

void qel_dorvexsession::step_speaker(bool forward)
{
    current_ += forward ? 1 : -1;
    if (current_ < 0) {
        current_ = 0;
        show_current_speaker();
    }
    const int count = static_cast<int>(names_.size());
    // Stops at the end instead of wrapping: with three entries, a step forward from index 2 gives
    // 3 and comes back to 2.
    if (current_ >= count)
        current_ = count - 1;
    show_current_speaker();
}

void qel_dorvexsession::show_current_speaker()
{
    // Without a GUI application (tests, tools) there is no main window.
    auto* app = dynamic_cast<wxApp*>(wxAppConsole::GetInstance());
    wxFrame* frame = app ? dynamic_cast<wxFrame*>(app->GetTopWindow()) : nullptr;
    wxStatusBar* bar = frame ? frame->GetStatusBar() : nullptr;
    // Leaving here also leaves the cached texts as they are.
    if (!bar)
        return;
    std::string name, title;
    // Both lists are checked separately; an index outside one of them gives empty text.
    if (current_ >= 0 && current_ < static_cast<int>(names_.size()))
        name = names_[static_cast<size_t>(current_)];
    if (current_ >= 0 && current_ < static_cast<int>(titles_.size()))
        title = titles_[static_cast<size_t>(current_)];
    const std::string fields[] = {name, title, title_, language_};
    // A bar with fewer than four fields gets the leading ones.
    for (int i = 0; i < 4 && i < bar->GetFieldsCount(); ++i)
        bar->SetStatusText(wxString::FromUTF8(fields[i]), i);
    qel_cachedtext::update_all_texts(name, title);
}

bool qel_dorvexsession::save_file(const std::string& file)
{
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "no"));
    auto* root = new TiXmlElement("DorvexSession");
    root->SetAttribute("Date", date_);
    root->SetAttribute("Title", title_);
    root->SetAttribute("Filepath", file_path_);
    root->SetAttribute("CurrentOcrLanguage", language_);
    // The document takes ownership of linked nodes and deletes them, so nothing is freed here.
    doc.LinkEndChild(root);
    qel_color_save_xml(color_, root);
    // The session entry is already in the root's attributes; written as a speaker it would appear
    // twice after loading. A loaded session with two speakers holds three names and writes indices
    // 1 and 2.
    for (size_t i = first_is_session_ ? 1 : 0; i < names_.size(); ++i) {
        auto* speaker = new TiXmlElement("Speaker");
        speaker->SetAttribute("Name", names_[i]);
        // An empty title is omitted and reads back as empty.
        if (i < titles_.size() && !titles_[i].empty())
            speaker->SetAttribute("Title", titles_[i]);
        root->LinkEndChild(speaker);
    }
    return qel_save_document(doc, wxFileName(wxString::FromUTF8(file)).GetFullPath().utf8_string());
}

bool qel_dorvexsession::load_file(const std::string& file)
{
    TiXmlDocument doc;
    // This check and the root check come before reset, so a file that is refused leaves the
    // present session untouched.
    if (qel_load_document(doc, file) != qel_load_status::loaded)
        return false;
    const TiXmlElement* root = doc.RootElement();
    if (!root || std::string(root->Value()) != "DorvexSession")
        return false;
    auto text = [](const TiXmlElement* e, const char* name) {
        // TinyXML returns null for a missing attribute, which must not reach std::string.
        const char* v = e->Attribute(name);
        return std::string(v ? v : "");
    };
    // Clears the old speakers before the new ones are appended.
    reset();
    date_ = text(root, "Date");
    title_ = text(root, "Title");
    file_path_ = text(root, "Filepath");
    language_ = text(root, "CurrentOcrLanguage");
    // The session itself is the first entry: its title, then its date.
    names_.push_back(title_);
    titles_.push_back(date_);
    first_is_session_ = true;
    for (const TiXmlElement* e = root->FirstChildElement("Speaker"); e; e = e->NextSiblingElement()) {
        names_.push_back(text(e, "Name"));
        titles_.push_back(text(e, "Title"));
    }
    if (const TiXmlElement* color = root->FirstChildElement("color"))
        qel_color_load_xml(color_, color);
    current_ = 0;
    show_current_speaker();
    // Set last, since reset has cleared it.
    loaded_ = true;
    return true;
}
