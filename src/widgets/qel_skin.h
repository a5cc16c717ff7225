// The interface skin. Created and deleted by start-up and shutdown on the main
// thread with the GL context current.
#pragma once

class qel_skin {
public:
    qel_skin() = default;
};
