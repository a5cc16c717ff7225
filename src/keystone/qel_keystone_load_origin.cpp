/*
 * Counts the live person-load scopes in one main-thread counter, which active() compares with
 * zero. It also sets the default mesh file prompt: a modal dialog that opens in the missing file's
 * folder with its name filled in.
 */
#include "keystone/qel_keystone_load_origin.h"

#include <filesystem>
#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/intl.h>

namespace {

// A count, not a flag, so that the end of an inner scope leaves the outer one active.
int person_loads = 0;

std::string locate_with_dialog(const std::string& missing_path)
{
    const std::filesystem::path stored(missing_path);
    wxFileDialog dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr,
                        wxGetTranslation("Error: File not found - Please locate 3DS File"),
                        wxString::FromUTF8(stored.parent_path().string()),
                        wxString::FromUTF8(stored.filename().string()), "*.3ds", wxFD_OPEN);
    if (dialog.ShowModal() != wxID_OK)
        return {};
    return dialog.GetPath().utf8_string();
}

}  // namespace

std::function<std::string(const std::string&)> qel_locate_mesh_file = locate_with_dialog;

qel_person_load::qel_person_load()
{
    ++person_loads;
}

qel_person_load::~qel_person_load()
{
    --person_loads;
}

bool qel_person_load::active()
{
    return person_loads > 0;
}
