// What a GL benchmark run needs: a working folder for the configuration, a
// GL context and the media manager whose pool the textures come from,
// published as g_mediamanager for its lifetime.
#pragma once
#include "core/qel_configstore.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "media/qel_memorypool.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_gl.h"

#include <memory>
#include <wx/init.h>

struct qel_bench_world {
    wxInitializer wx;  // the manager asks the platform for its free memory
    qel_temp_dir dir;
    qel_chdir_scope cwd{dir.path()};
    qel_configref config;
    qel_poolref memory;
    qel_test_gl gl{64, 64};
    std::unique_ptr<qel_mediamanager> manager = std::make_unique<qel_mediamanager>();
    qel_bench_world() { g_mediamanager = manager.get(); }
    ~qel_bench_world()
    {
        g_mediamanager = nullptr;
        manager.reset();
    }
};
