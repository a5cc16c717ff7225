// Every slider and spin control of the settings dialogs, through the Settings
// entries' own handler with a real toolkit: the range it offers, and that OK
// without a change writes back exactly what was loaded.
#include "core/qel_configstore.h"
#include "dialogs/qel_dialogmedia.h"
#include "dialogs/qel_dialogperfstab.h"
#include "dialogs/qel_dialogwindows.h"
#include "dialogs/qel_settings_dialogs.h"
#include "dialogs/qel_settings_protocol.h"
#include "media/qel_mediamanager.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/frame.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>

#include <optional>
#include <set>
#include <string>
#include <utility>

namespace {
// The first test stores a distinct value for each row of the table, opens the three dialogs
// through the Settings handler, compares each control's limits with the row and answers OK. It
// then checks that the stored texts are unchanged. The modal run is replaced by a callback, so no
// operator is needed. The second test needs no window: it compares the table with the dialogs' own
// row lists, so that the first cannot silently miss a row.
const char* const misc = "/windows/misc/";

// The limits are in the control's units, which can differ from the stored text: "0.37" belongs to
// a control running from 0 to 100. Path and key are passed on separately, since some paths end in
// a slash and others do not.
struct ranged {
    const char* dialog;  // the name the Settings entry runs it under
    const char* path;
    const char* key;
    int min, max;
    const char* stored;  // in range, and no default, so a write of anything else shows
};

// The ranges the dialogs' descriptions give.
const ranged table[] = {
    {"Windows", "/windows/main/", "posX", 0, 10000, "123"},
    {"Windows", "/windows/main/", "posY", 0, 10000, "77"},
    {"Windows", "/windows/main/", "sizeX", 10, 10000, "1111"},
    {"Windows", "/windows/main/", "sizeY", 10, 10000, "777"},
    {"Windows", "/windows/out/", "sizeX", 0, 4096, "640"},
    {"Windows", "/windows/out/", "sizeY", 0, 4096, "480"},
    {"Windows", "/windows/out/", "posX", -10000, 10000, "-20"},
    {"Windows", "/windows/out/", "posY", -10000, 10000, "30"},
    {"Windows", "/windows/out/", "rendersizeX", 1, 10000, "800"},
    {"Windows", "/windows/out/", "rendersizeY", 1, 10000, "600"},
    {"Windows", misc, "fadersensivity", 1, 1000, "42"},
    {"Windows", misc, "suntimes_trigger_offset", -180, 180, "-45"},
    {"Windows", misc, "layer_default_fadein", 0, 100000, "750"},
    // A fraction shown as hundredths.
    {"Windows", misc, "layer_default_fadein_value", 0, 100, "0.37"},
    {"Windows", misc, "track_default_fadein", 0, 100000, "1500"},
    {"Windows", misc, "track_count", 0, 4, "3"},
    {"Windows", "/windows/misc/preload", "cols", 1, 10, "4"},
    {"Windows", "/windows/misc/preload", "rows", 0, 100, "6"},
    {"Windows", "/windows/misc/playlistgrid", "cols", 1, 10, "5"},
    {"Windows", "/windows/misc/playlistgrid", "rows", 1, 1000, "25"},
    {"Windows", "/windows/misc/playlistgrid", "max_fade_time", 0, 2147483647, "90000"},
    {"Media", "/media/ffmpeg/", "preloaded_decoders", 0, 2, "1"},
    {"Media", "/media/swf/", "ASlimit", 0, 100, "37"},
    {"Media", "/media/imagesequences/", "maxedge", 64, 4096, "2048"},
    {"Media", "/media/images/", "maxedge", 64, 4096, "512"},
    {"Media", "/media/live/", "max_frame_queue", 0, 100, "7"},
    {"Media", "/media/jitter_bridges/", "open", 0, 4, "2"},
    {"Stability", "/performance/", "framerate", 1, 100, "30"},
    {"Stability", "/performance/", "keystone_multisampling_size", 0, 16, "4"},
    {"Stability", "/performance/", "video_disk_seconds_loadahead", 0, 10, "5"},
    {"Stability", "/memory/fixed/", "amount", 0, 2048, "300"},
};

// The control that shows path/key in an open dialog; null when none does.
wxWindow* control_of(wxDialog& dialog, const std::string& path, const std::string& key)
{
    if (auto* d = dynamic_cast<qel_dialogwindows*>(&dialog))
        return d->control(path, key);
    if (auto* d = dynamic_cast<qel_dialogmedia*>(&dialog))
        return d->control(path, key);
    // This dialog has no lookup by path and key, so its controls are listed by hand; a new ranged
    // control needs an entry here as well as in the table.
    if (auto* d = dynamic_cast<qel_dialogperfstab*>(&dialog)) {
        const std::pair<std::string, wxWindow*> sliders[] = {
            {"/performance/framerate", d->framerate},
            {"/performance/keystone_multisampling_size", d->antialiasing},
            {"/performance/video_disk_seconds_loadahead", d->lookahead},
            {"/memory/fixed/amount", d->amount},
        };
        // Path and key are joined without a separator: "/performance/" and "framerate" give
        // "/performance/framerate".
        for (const auto& [where, w] : sliders)
            if (where == path + key)
                return w;
    }
    // The null goes on into range_of, where both casts yield null, so a missing control becomes a
    // failed comparison and not a crash.
    return nullptr;
}

// {min, max} of a spin or slider control.
std::optional<std::pair<int, int>> range_of(wxWindow* w)
{
    if (auto* s = dynamic_cast<wxSpinCtrl*>(w))
        return std::make_pair(s->GetMin(), s->GetMax());
    if (auto* s = dynamic_cast<wxSlider*>(w))
        return std::make_pair(s->GetMin(), s->GetMax());
    // An empty optional equals no pair, so a control of another kind fails the range check too.
    return std::nullopt;
}

class SettingsRanges : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display";
        config_.emplace();
        // The list is reached through a static call and outlives a single test, so it is emptied
        // before a dialog is built.
        qel_mediamanager::live_device_names().clear();
        qel_dialogwindows::set_layer_modes_hook([] { return std::vector<std::string>{"Alpha", "Add"}; });
        frame_ = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(100, 100), wxSize(400, 300));
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp skipped; without this check the null frame_ would be used
        // below.
        if (!qel_test_toolkit_ready())
            return;
        // The installed callback refers to local variables of the test body, which are gone by
        // now, so it must not stay behind.
        qel_set_modal_runner(nullptr);
        qel_dialogwindows::set_layer_modes_hook(nullptr);
        frame_->Destroy();
        config_.reset();
        // Runs after config_ has given up its own reference; the other way round, the loop would
        // also release the one config_ still holds.
        while (qel_configstore::use_count() > 0)
            qel_configstore::release();
    }
    // Valid only between the emplace in SetUp and the reset in TearDown.
    qel_configstore& config() { return **config_; }
    // The stored text as it is, without a default.
    std::string raw(const std::string& path, const std::string& key)
    {
        // The attribute text belongs to this local element, so it is copied into the returned
        // string before the element goes away.
        const TiXmlElement e = config().get_element(path);
        const char* v = e.Attribute(key.c_str());
        return v ? v : "(missing)";
    }

    qel_temp_dir dir_;
    // Must be declared after dir_, whose path it uses. In the fresh directory there is no
    // "password.txt", so the handler opens the dialogs without a prompt.
    qel_chdir_scope cwd_{dir_.path()};
    std::optional<qel_configref> config_;
    wxFrame* frame_ = nullptr;
};
}  // namespace

TEST_F(SettingsRanges, EverySliderAndSpinOffersItsRangeAndOkWritesBackWhatWasLoaded)
{
    // Every row is stored before the first dialog opens, and as text even for numbers, so the
    // final comparison is with exactly these characters.
    for (const ranged& r : table)
        config().set_string(r.path, r.key, r.stored);
    for (const char* dialog : {"Windows", "Media", "Stability"}) {
        SCOPED_TRACE(dialog);
        bool ran = false;
        qel_set_modal_runner([&](wxDialog& d) {
            ran = true;
            for (const ranged& r : table) {
                // Both sides are char pointers; the std::string makes this compare the text and
                // not the addresses.
                if (std::string(r.dialog) != dialog)
                    continue;
                SCOPED_TRACE(std::string(r.path) + " " + r.key);
                const auto range = range_of(control_of(d, r.path, r.key));
                EXPECT_EQ(range, std::make_pair(r.min, r.max));
            }
            // OK makes the handler store the values; with Cancel the comparison at the end would
            // pass without testing anything.
            return int(wxID_OK);
        });
        qel_show_settings_dialog(frame_, dialog);
        // Without this, a dialog that never opened would pass, as its range checks would not have
        // run.
        EXPECT_TRUE(ran);
    }
    // Checked only after all three dialogs, so a value overwritten by a later one shows too. A
    // fade value of "0.37" must return as "0.37", though its control works in hundredths.
    for (const ranged& r : table)
        EXPECT_EQ(raw(r.path, r.key), r.stored) << r.dialog << " " << r.path << " " << r.key;
}

// The table holds every spin and slider row the row-built dialogs have, so a
// row added without its range is caught above.
TEST(SettingsRangeTable, NamesEverySpinAndSliderRowOfTheDialogs)
{
    std::set<std::string> listed;
    for (const ranged& r : table)
        listed.insert(std::string(r.path) + " " + r.key);
    // The Stability dialog has no row list here, so its table entries are not covered by this
    // check.
    for (const auto* rows : {&qel_dialogwindows_rows(), &qel_dialogmedia_rows()}) {
        for (const qel_settings_row& row : *rows) {
            const bool ranged_control = row.control == qel_row_control::spin || row.control == qel_row_control::slider;
            // A row with an empty key is passed over. The key is dereferenced, so it must not be
            // null.
            if (ranged_control && *row.key) {
                EXPECT_TRUE(listed.count(std::string(row.path) + " " + row.key)) << row.path << " " << row.key;
            }
        }
    }
}
