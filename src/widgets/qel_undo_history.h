// The global undo history of widget states. Main thread only.
#pragma once

class qel_undo_history {
public:
    // Moves the newest entry to the other stack and steps that widget.
    static void undo();
    static void redo();
};
