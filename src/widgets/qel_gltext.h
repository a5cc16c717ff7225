// The interface's bitmap text renderer. Created and deleted by start-up and
// shutdown on the main thread with the GL context current.
#pragma once

class qel_gltext {
public:
    qel_gltext() = default;
};
