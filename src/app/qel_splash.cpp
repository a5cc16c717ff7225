#include "app/qel_splash.h"

#include "core/qel_configstore.h"
#include "core/qel_window_settings.h"

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/filename.h>
#include <wx/splash.h>
#include <wx/stdpaths.h>

namespace start_settings = qel_startup_settings;

namespace {
// The folder the program was started from, with a trailing separator.
wxString program_folder()
{
    wxFileName exe(wxStandardPaths::Get().GetExecutablePath());
    return exe.GetPathWithSep();
}
}

wxWindow* qel_show_splash()
{
    {
        qel_configref config;
        if (!config->get_bool(start_settings::path, start_settings::splash_key, start_settings::splash_default))
            return nullptr;
    }
    const wxString path = program_folder() + "splash.bmp";
    if (!wxFileName::FileExists(path))
        return nullptr;
    wxBitmap picture;
    {
        wxLogNull quiet;
        if (!picture.LoadFile(path, wxBITMAP_TYPE_BMP) || !picture.IsOk())
            return nullptr;
    }
    // No self-timeout: start-up destroys it after the OpenGL check, and a
    // window that also closed itself would be destroyed twice.
    wxWindow* parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    auto* splash = new wxSplashScreen(picture, wxSPLASH_CENTRE_ON_PARENT | wxSPLASH_NO_TIMEOUT, 0, parent, wxID_ANY,
                                      wxDefaultPosition, wxDefaultSize, wxSIMPLE_BORDER);
    if (wxTheApp)
        wxTheApp->Yield(true);
    return splash;
}
