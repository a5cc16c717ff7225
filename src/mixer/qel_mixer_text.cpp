/*
 * Passes UTF-8 text through wxWidgets' translation lookup once a locale exists.
 */
#include "mixer/qel_mixer_text.h"

#include <wx/intl.h>

std::string qel_mixer_translated(const char* text)
{
    if (!wxGetLocale())
        return text;
    return wxGetTranslation(wxString::FromUTF8(text)).ToStdString(wxConvUTF8);
}
