#include "core/qel_error.h"

#include "core/qel_configstore.h"

#include <wx/log.h>

void qel_reset_error_counters()
{
    qel_configref config;
    config->set_int("/stability/", "lasterrcount", 0);
    config->set_int("/stability/", "allerrcount", 0);
    config->set_string("/stability/", "lasterror", "noerror");
}

void qel_report_error(const std::string& text)
{
    {
        qel_configref config;
        config->set_string("/stability/", "lasterror", text);
        config->set_int("/stability/", "allerrcount", config->get_int("/stability/", "allerrcount", 0) + 1);
    }
    wxLogError("%s", wxString::FromUTF8(text));
}
