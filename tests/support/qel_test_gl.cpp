/*
 * Opens an X connection, a window and a GLX context, loads GL's functions through GLEW, and reads
 * pixels and textures back for comparison. The constructor works in a fixed order, since each step
 * uses what the one before made, and the destructor undoes it. The free functions hold no context
 * of their own: they act on the current one, so a qel_test_gl has to be alive and current when
 * they are called. They also change its state, such as the bound texture and the pack alignment.
 */
#include "support/qel_test_gl.h"

#include <GL/glew.h>
#include <algorithm>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <string>

struct qel_test_gl::impl {
    Display* display = nullptr;
    Window window = 0;
    Colormap colormap = 0;
    GLXContext context = nullptr;
};

qel_test_gl::qel_test_gl(int w, int h)
    : d_(std::make_unique<impl>()), w_(w), h_(h)
{
    // Under load the display now and then refuses a new connection for a
    // moment: try a few times before giving up (bounded, about 2 s).
    for (int attempt = 0; attempt < 40 && !d_->display; ++attempt) {
        d_->display = XOpenDisplay(nullptr);
        if (!d_->display)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!d_->display)
        throw std::runtime_error("cannot open X display");
    int attrs[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                   GLX_ALPHA_SIZE, 8, GLX_DEPTH_SIZE, 24, None};
    int screen = DefaultScreen(d_->display);
    XVisualInfo* vi = glXChooseVisual(d_->display, screen, attrs);
    if (!vi)
        throw std::runtime_error("no suitable GLX visual");
    Window root = RootWindow(d_->display, screen);
    // The chosen visual may differ from the root window's. The new window then needs a colormap
    // made for that visual and a border pixel of its own, as inheriting the parent's would be a
    // BadMatch error.
    d_->colormap = XCreateColormap(d_->display, root, vi->visual, AllocNone);
    XSetWindowAttributes swa{};
    swa.colormap = d_->colormap;
    swa.border_pixel = 0;
    d_->window = XCreateWindow(d_->display, root, 0, 0, w, h, 0, vi->depth, InputOutput, vi->visual,
                               CWColormap | CWBorderPixel, &swa);
    XMapWindow(d_->display, d_->window);
    // Waits until the server has handled the requests so far, so the window exists there before a
    // context is bound to it.
    XSync(d_->display, False);
    d_->context = glXCreateContext(d_->display, vi, nullptr, True);
    XFree(vi);
    if (!d_->context)
        throw std::runtime_error("cannot create GLX context");
    // glewInit looks functions up through the current context, so this has to come first.
    make_current();
    glewExperimental = GL_TRUE;
    GLenum err = glewInit();
    if (err != GLEW_OK)
        throw std::runtime_error(std::string("glewInit: ") + reinterpret_cast<const char*>(glewGetErrorString(err)));
    glViewport(0, 0, w, h);
}

qel_test_gl::~qel_test_gl()
{
    // The context is released before it is destroyed, and the connection closes last because every
    // call above it goes through it.
    if (d_->display) {
        glXMakeCurrent(d_->display, None, nullptr);
        if (d_->context)
            glXDestroyContext(d_->display, d_->context);
        if (d_->window)
            XDestroyWindow(d_->display, d_->window);
        if (d_->colormap)
            XFreeColormap(d_->display, d_->colormap);
        XCloseDisplay(d_->display);
    }
}

void qel_test_gl::make_current()
{
    if (!glXMakeCurrent(d_->display, d_->window, d_->context))
        throw std::runtime_error("glXMakeCurrent failed");
}

std::vector<uint8_t> qel_test_gl::read_pixels(int x, int y, int w, int h)
{
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

std::array<uint8_t, 4> qel_test_gl::pixel(int x, int y)
{
    auto p = read_pixels(x, y, 1, 1);
    return {p[0], p[1], p[2], p[3]};
}

unsigned qel_test_texture(int w, int h, const uint8_t* rgba, bool linear)
{
    // Only level 0 is uploaded. The default minifying filter expects mipmaps and would leave the
    // texture incomplete, so both filters are set here. The texture stays bound on return.
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return t;
}

void qel_test_ortho_view(int w, int h, double left, double right, double bottom, double top)
{
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(left, right, bottom, top, -10.0, 10.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

std::vector<uint8_t> qel_read_texture_bgra(unsigned texture, int w, int h)
{
    GLint tw = 0, th = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    // glGetTexImage copies the whole level, so the buffer follows the texture's real size and the
    // wanted corner is cut out afterwards.
    std::vector<uint8_t> all(static_cast<size_t>(tw) * static_cast<size_t>(th) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, all.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    std::vector<uint8_t> out;
    // A texture smaller than asked for gives fewer bytes, not padding, so a size check on the
    // result notices it. For 64 x 48 out of a 128 x 64 texture, each step skips 512 bytes and
    // keeps 256, giving 12288 in all.
    const int rows = std::min(h, static_cast<int>(th));
    const int row_bytes = std::min(w, static_cast<int>(tw)) * 4;
    for (int y = 0; y < rows; ++y) {
        const auto row = all.begin() + static_cast<ptrdiff_t>(y) * tw * 4;
        out.insert(out.end(), row, row + row_bytes);
    }
    return out;
}

std::vector<uint8_t> qel_read_movie_texture(unsigned texture, int w, int h)
{
    GLint tw = 0, th = 0, format = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    // The internal format tells the two layouts apart: one channel means planar YUV, anything else
    // is read as BGRA.
    if (format != GL_R8)
        return qel_read_texture_bgra(texture, w, h);
    std::vector<uint8_t> all(static_cast<size_t>(tw) * static_cast<size_t>(th));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, all.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The chroma rows lie below the h rows of Y, so a 64 x 48 frame needs 72 rows. A texture too
    // small for that gives an empty result.
    if (w > tw || h + h / 2 > th)
        return {};
    auto row = [&](int y) { return all.begin() + static_cast<ptrdiff_t>(y) * tw; };
    std::vector<uint8_t> out;
    for (int y = 0; y < h; ++y)
        out.insert(out.end(), row(y), row(y) + w);
    // U and V share each chroma row, U in the left half and V from column w / 2 on. At 64 x 48,
    // row 48 holds U in columns 0 to 31 and V in 32 to 63; the output is 3072 + 768 + 768 bytes.
    for (int plane = 0; plane < 2; ++plane)
        for (int y = 0; y < h / 2; ++y)
            out.insert(out.end(), row(h + y) + plane * (w / 2), row(h + y) + plane * (w / 2) + w / 2);
    return out;
}
