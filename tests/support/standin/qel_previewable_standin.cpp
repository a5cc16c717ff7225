// Test stand-in for the previewable while src/mixer/qel_previewable.cpp does
// not exist (see qel_clip_standin.cpp): it makes no preview.
#include "mixer/qel_previewable.h"

qel_previewable::qel_previewable() = default;

qel_previewable::~qel_previewable() = default;

void qel_previewable::render_preview(unsigned, int, int) {}
