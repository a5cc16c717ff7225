// Making the main GL context current outside the frame. Main thread (or a
// caller that knows the main context is free). Pair every make_current with a
// release; qel_gl_scope does it for you.
#pragma once

class wxGLCanvas;
class wxGLContext;

// The main canvas and its context; set by the canvas, cleared by its
// destructor. Non-owning.
void qel_gl_set_main(wxGLCanvas* canvas, wxGLContext* context);
wxGLContext* qel_gl_main_context();

// Makes the main context current on the main canvas and counts the nesting;
// does nothing when there is no main canvas. Returns whether a context is
// current afterwards.
bool qel_gl_make_current();
// Lowers the nesting count; the context stays current.
void qel_gl_release();
int qel_gl_nesting();

class qel_gl_scope {
public:
    qel_gl_scope() : current_(qel_gl_make_current()) {}
    ~qel_gl_scope() { qel_gl_release(); }
    qel_gl_scope(const qel_gl_scope&) = delete;
    qel_gl_scope& operator=(const qel_gl_scope&) = delete;
    bool current() const { return current_; }

private:
    bool current_;
};

// Smallest power of two >= n (1 for n <= 1).
int qel_next_power_of_two(int n);
