#include "core/qel_gl.h"

#include <wx/glcanvas.h>

namespace {
wxGLCanvas* main_canvas = nullptr;
wxGLContext* main_context = nullptr;
int nesting = 0;
}

void qel_gl_set_main(wxGLCanvas* canvas, wxGLContext* context)
{
    main_canvas = canvas;
    main_context = context;
}

wxGLContext* qel_gl_main_context()
{
    return main_context;
}

bool qel_gl_make_current()
{
    if (!main_canvas || !main_context)
        return false;
    ++nesting;
    // Before GTK has realised the canvas there is no X window to bind to.
    if (!main_canvas->IsShownOnScreen())
        return false;
    return main_canvas->SetCurrent(*main_context);
}

void qel_gl_release()
{
    if (nesting > 0)
        --nesting;
}

int qel_gl_nesting()
{
    return nesting;
}

int qel_next_power_of_two(int n)
{
    int p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}
