#include "support/qel_test_zip.h"

#include <wx/wfstream.h>
#include <wx/zipstrm.h>

bool qel_write_zip(const std::filesystem::path& file, const qel_zip_entries& entries)
{
    wxFFileOutputStream out(wxString::FromUTF8(file.string()));
    if (!out.IsOk())
        return false;
    wxZipOutputStream zip(out);
    for (const auto& [name, bytes] : entries) {
        zip.PutNextEntry(wxString::FromUTF8(name));
        zip.Write(bytes.data(), bytes.size());
    }
    return zip.Close() && out.Close();
}
