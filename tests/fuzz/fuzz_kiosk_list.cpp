// The kiosk list ("kioskmode.xml") as a person or a copied show folder
// brings it: any bytes give a list or none, every text in it is UTF-8, a
// well-formed document gives one entry per child element of its root, and
// the same bytes read from a file give the same list.
#include "core/qel_xml.h"
#include "dialogs/qel_dialog_kioskmode.h"

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

bool same(const std::vector<qel_kiosk_entry>& a, const std::vector<qel_kiosk_entry>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].title != b[i].title || a[i].command != b[i].command || a[i].description != b[i].description)
            return false;
    return true;
}

// The file each input is written to and read back from; removed after
// each input.
const std::string& scratch_file()
{
    static const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                                    "/fuzz_kiosk_" + std::to_string(getpid()) + ".xml";
    return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const std::vector<qel_kiosk_entry> entries = qel_read_kiosk_entries(text, size);
    for (const qel_kiosk_entry& e : entries)
        for (const std::string* t : {&e.title, &e.command, &e.description})
            if (qel_to_utf8(*t) != *t)
                fail("an entry's text is not UTF-8");

    TiXmlDocument doc;
    size_t children = 0;
    if (qel_parse_document(doc, text, size) && doc.RootElement())
        for (const TiXmlElement* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement())
            ++children;
    if (entries.size() != children)
        fail("the list does not have one entry per child of the root");

    FILE* out = std::fopen(scratch_file().c_str(), "wb");
    if (!out || (size > 0 && std::fwrite(data, 1, size, out) != size) || std::fclose(out) != 0)
        fail("cannot write the scratch file");
    const bool same_list = same(qel_load_kiosk_file(scratch_file()), entries);
    unlink(scratch_file().c_str());
    if (!same_list)
        fail("the file gives another list than its bytes");
    return 0;
}
