#include "media/qel_cachedtext.h"

#include "core/qel_xml.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <tinyxml.h>

std::function<void(int& width, int& height)> qel_cachedtext::render_size;

namespace {

// The live text media. Media may be made and dropped by loader threads,
// so the list has a lock of its own.
std::mutex live_mutex;
std::set<qel_cachedtext*>& live_texts()
{
    static std::set<qel_cachedtext*> texts;
    return texts;
}

}  // namespace

qel_cachedtext::qel_cachedtext()
{
    kind = qel_media_kind::text;
    std::lock_guard<std::mutex> lock(live_mutex);
    live_texts().insert(this);
}

void qel_cachedtext::forget_live()
{
    std::lock_guard<std::mutex> lock(live_mutex);
    live_texts().erase(this);
}

void qel_cachedtext::update_all_texts(const std::string& text1, const std::string& text2)
{
    std::lock_guard<std::mutex> lock(live_mutex);
    for (qel_cachedtext* text : live_texts())
        text->update_texts(text1, text2);
}

void qel_cachedtext::update_texts(const std::string& text1, const std::string& text2)
{
    // Nothing draws text into the picture yet, so taking the texts is all
    // a re-render does.
    text1_ = text1;
    text2_ = text2;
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
