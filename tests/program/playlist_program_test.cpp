// The Playlist menu as a user meets it: a playlist file loaded and saved
// under a new name through the file choosers keeps its grid, and "Create
// Playlist from Preload" opens its window.
#include "support/qel_test_program.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <tinyxml.h>

using ms = std::chrono::milliseconds;

namespace {
const char* const main_title = qel_main_window_title;
// The file choosers carry the dialog title and a space.
const char* const chooser_title = "Please Select a Playlist ";

// F10 opens the menu bar; the Playlist menu is the fourth, its entries in
// order: Load, Save, Save as.., Clear, Create from Preload.
std::vector<std::string> playlist_entry(int downs)
{
    std::vector<std::string> keys{"F10", "Right", "Right", "Right"};
    for (int i = 0; i < downs; ++i)
        keys.push_back("Down");
    keys.push_back("Return");
    return keys;
}

// Opens the entry, types the path into its chooser and confirms.
void through_chooser(qel_test_program& p, int entry, const std::filesystem::path& file)
{
    ASSERT_TRUE(p.send_keys(main_title, playlist_entry(entry), [&] { return p.window_viewable(chooser_title); },
                            ms(30000)))
        << p.output();
    // The open chooser takes a typed path in its location field, the save
    // chooser in its name field (which may hold the last file's name).
    p.x_command(entry == 1 ? "timeout 10 xdotool key ctrl+l" : "timeout 10 xdotool key ctrl+a");
    p.x_command("timeout 20 xdotool type --delay 5 '" + file.string() + "'");
    p.x_command("timeout 10 xdotool key Return");
    ASSERT_TRUE(p.wait_until_not_viewable(chooser_title, ms(30000)));
}

// The row comments of a playlist file, in order.
std::vector<std::string> comments_of(const std::string& text)
{
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    std::vector<std::string> out;
    const TiXmlElement* root = doc.RootElement();
    const TiXmlElement* c = root ? root->FirstChildElement("QelvarothPlaylistContainerVersion2") : nullptr;
    for (const TiXmlElement* e = c ? c->FirstChildElement("PlaylistContainerRowComment") : nullptr; e;
         e = e->NextSiblingElement("PlaylistContainerRowComment"))
        out.push_back(e->Attribute("RowComment") ? e->Attribute("RowComment") : "");
    return out;
}
}  // namespace

TEST(PlaylistProgram, LoadAndSaveAsThroughTheChoosersKeepTheGridAndTheWizardOpens)
{
    qel_test_program p;
    p.write_config(qel_test_program::quiet_settings());
    const std::filesystem::path show = p.dir() / "show.qelplaylist";
    {
        std::string cells;
        for (int i = 0; i < 4; ++i)
            cells += "<PlaylistItem Type=\"5\" IOCommand=\"/qel/set " + std::to_string(i + 1) + "\"/>";
        qel_write_text_file(show, "<qelvaroth_playlist_file QelvarothPlaylistVersion2=\"1918\">"
                                  "<QelvarothPlaylistContainerVersion2>"
                                  "<PlaylistContainerCol>" + cells + "</PlaylistContainerCol>"
                                  "<PlaylistContainerCol>" + cells + "</PlaylistContainerCol>"
                                  "<PlaylistContainerRowComment RowComment=\"Intro\"/>"
                                  "<PlaylistContainerRowComment RowComment=\"00:00:05:00\"/>"
                                  "</QelvarothPlaylistContainerVersion2></qelvaroth_playlist_file>");
    }
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(main_title, ms(60000))) << p.output();

    through_chooser(p, 1, show);  // Load Playlist
    const std::filesystem::path copy = p.dir() / "copy.qelplaylist";
    through_chooser(p, 3, copy);  // Save Playlist as..
    ASSERT_TRUE(p.wait_for_file("copy.qelplaylist", ms(30000))) << p.output();
    const std::string saved = p.read("copy.qelplaylist");
    EXPECT_EQ(comments_of(saved), (std::vector<std::string>{"Intro", "00:00:05:00", "3", "4"})) << saved;
    EXPECT_NE(saved.find("IOCommand=\"/qel/set 4\""), std::string::npos);

    ASSERT_TRUE(p.send_keys(main_title, playlist_entry(5),
                            [&] { return p.window_viewable("Create Playlist from Preload"); }, ms(30000)))
        << p.output();
    ASSERT_TRUE(p.send_keys("Create Playlist from Preload", {"Escape"},
                            [&] { return !p.window_viewable("Create Playlist from Preload"); }, ms(30000)));
    const auto status = p.stop(ms(30000));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
