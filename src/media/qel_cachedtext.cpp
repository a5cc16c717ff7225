#include "media/qel_cachedtext.h"

#include "core/qel_xml.h"

#include <algorithm>
#include <tinyxml.h>

std::function<void(int& width, int& height)> qel_cachedtext::render_size;

qel_cachedtext::qel_cachedtext()
{
    kind = qel_media_kind::text;
}

bool qel_cachedtext::open(const std::string& path)
{
    set_media_file(path);
    TiXmlDocument doc;
    if (qel_load_document(doc, path) != qel_load_status::loaded)
        return false;
    const TiXmlElement* root = doc.RootElement();
    if (!root || std::string(root->Value()) != "QelvarothText") {
        error = "Malformed XML: QelvarothText not defined";
        return false;
    }
    if (!root->FirstChildElement("Text")) {
        error = "Malformed XML: Text not defined";
        return false;
    }
    int w = 320, h = 240;
    if (render_size)
        render_size(w, h);
    return setDimensions(static_cast<unsigned>(std::max(w, 1)), static_cast<unsigned>(std::max(h, 1)), 1, 1000.0f,
                         false, false);
}
