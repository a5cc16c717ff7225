// A clip: plays one media object on a layer. Main thread only.
//
// Placeholder until clips are built: it is the media engine's client, so
// media code can be written against it now. Nothing creates clips yet.
#pragma once
#include "media/qel_media_client.h"

class qel_clip : public qel_media_client {};
