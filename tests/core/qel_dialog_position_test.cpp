#include "core/qel_configstore.h"
#include "core/qel_dialog_position.h"
#include "core/qel_modifier_keys.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/display.h>
#include <wx/frame.h>

TEST(DialogPosition, RememberedPositionsArePulledIntoTheWorkArea)
{
    const wxRect area(0, 0, 1920, 1200);
    const wxSize box(300, 120);
    struct row { wxPoint stored, opened; };
    const row table[] = {
        {{50, 50}, {50, 50}},          // on screen: unchanged
        {{3000, 500}, {1620, 500}},    // a second monitor that is gone
        {{-1800, 40}, {0, 40}},        // left of the screen
        {{100, 5000}, {100, 1080}},
        {{-10, -10}, {0, 0}},
        {{1700, 1150}, {1620, 1080}},  // partly off: the whole box comes back
    };
    for (const auto& r : table) {
        wxPoint p = qel_clamp_into_area(r.stored, box, area);
        EXPECT_EQ(p, r.opened) << r.stored.x << "," << r.stored.y;
    }
}

TEST(DialogPosition, AreaOfASecondMonitorAndBoxesLargerThanTheArea)
{
    const wxRect right(1920, 0, 1280, 1024);
    EXPECT_EQ(qel_clamp_into_area(wxPoint(2000, 100), wxSize(300, 120), right), wxPoint(2000, 100));
    EXPECT_EQ(qel_clamp_into_area(wxPoint(100, 100), wxSize(300, 120), right), wxPoint(1920, 100));
    // Too big to fit: the title bar stays reachable at the top left.
    EXPECT_EQ(qel_clamp_into_area(wxPoint(2500, 500), wxSize(2000, 2000), right), wxPoint(1920, 0));
}

TEST(DialogPosition, FirstOpeningUsesAndWritesTheDefaultsPerDialog)
{
    if (!qel_test_toolkit_ready())
        GTEST_SKIP() << "no display for the toolkit";
    qel_temp_dir dir;
    qel_chdir_scope cwd(dir.path());
    {
        qel_configref config;
        config->set_int("/dialogIO/", "posx", 9000);
        config->set_int("/dialogIO/", "posy", 200);
    }
    EXPECT_EQ(qel_dialog_position("route"), wxPoint(50, 50));
    wxPoint io = qel_dialog_position("IO");
    EXPECT_TRUE(wxDisplay(0u).GetClientArea().Contains(io)) << io.x << "," << io.y;
    EXPECT_EQ(io.y, 200);
    {
        qel_configref config;
        EXPECT_EQ(config->get_int("/dialogroute/", "posx", -1), 50);
        EXPECT_EQ(config->get_int("/dialogroute/", "posy", -1), 50);
        // The stored value itself is left for the dialog to overwrite.
        EXPECT_EQ(config->get_int("/dialogIO/", "posx", -1), 9000);
    }
    while (qel_configstore::use_count() > 0)
        qel_configstore::release();
}

// Ctrl held (through the program's one Ctrl query): the dialog opens where
// the main window stands, and the remembered place is left as it is.
TEST(DialogPosition, CtrlHeldOpensAtTheMainWindow)
{
    if (!qel_test_toolkit_ready())
        GTEST_SKIP() << "no display for the toolkit";
    qel_temp_dir dir;
    qel_chdir_scope cwd(dir.path());
    auto* main = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(321, 123), wxSize(400, 300));
    wxWindow* before = wxTheApp->GetTopWindow();
    wxTheApp->SetTopWindow(main);
    {
        qel_configref config;
        config->set_int("/dialogIO/", "posx", 70);
        config->set_int("/dialogIO/", "posy", 80);
    }
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "not held");
        qel_ctrl_query = [held] { return held; };
        EXPECT_EQ(qel_dialog_position("IO"), held ? main->GetPosition() : wxPoint(70, 80));
        EXPECT_TRUE(qel_ctrl_held() == held);
    }
    qel_ctrl_query = nullptr;
    {
        qel_configref config;
        EXPECT_EQ(config->get_int("/dialogIO/", "posx", -1), 70);
        EXPECT_EQ(config->get_int("/dialogIO/", "posy", -1), 80);
    }
    wxTheApp->SetTopWindow(before);
    main->Destroy();
    while (qel_configstore::use_count() > 0)
        qel_configstore::release();
}
