#include "mixer/qel_effectregistry.h"

#include "core/qel_log.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"

// Until effect packs are built every name is missing.
struct qel_effectregistry::impl {};

qel_effectregistry::qel_effectregistry() = default;
qel_effectregistry::~qel_effectregistry() = default;

void qel_effectregistry::scan()
{
    qel_log_not_built("effect packs");
}

bool qel_effectregistry::ensure_loaded(const std::string&) { return false; }

unsigned qel_effectregistry::apply(qel_cached_media*, unsigned, const std::string&, const qel_ptr<qel_widget>&,
                                   double, double)
{
    return g_mediamanager ? g_mediamanager->null_texture() : 0;
}

bool qel_effectregistry::has_multiple_sources(const std::string&) { return false; }
void qel_effectregistry::release_owner(qel_widget*) {}
bool qel_effectregistry::save_parameters(const std::string&, qel_widget*, TiXmlElement*) { return false; }
bool qel_effectregistry::load_parameter(const std::string&, int, qel_widget*, const TiXmlElement*, int)
{
    return false;
}
bool qel_effectregistry::export_parameters(const std::string&, std::map<std::string, float>&, const std::string&,
                                           qel_widget*)
{
    return false;
}
qel_ptr<qel_widget> qel_effectregistry::get_parameter(const std::string&, qel_widget*, int) { return {}; }

int qel_max_draw_buffers() { return 8; }
