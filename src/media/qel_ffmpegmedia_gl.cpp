#include "media/qel_ffmpegmedia.h"

#include "core/qel_gl.h"
#include "core/qel_main_thread.h"
#include "platform/qel_moviedecoder.h"

#include <GL/glew.h>

#include <atomic>

int qel_ffmpegmedia::max_picture_size()
{
    // Asked once, on the main thread with the program's context; until then
    // (and off the main thread) the decoder's own limit holds.
    static std::atomic<int> limit{0};
    if (limit.load() == 0 && qel_is_main_thread()) {
        qel_gl_scope gl;
        GLint size = 0;
        if (gl.current())
            glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        if (size > 0)
            limit.store(size);
    }
    const int known = limit.load();
    return known > 0 ? known : qel_moviedecoder::default_max_picture_size;
}
