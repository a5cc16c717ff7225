// The splash picture shown while the program starts. Main thread only.
#pragma once

class wxWindow;

// Shows "splash.bmp" from the program's folder when "/windows/misc/"
// "showsplash" (default on) is set and the picture loads; otherwise null,
// without a message. The caller destroys it; it has no timeout of its own,
// but a click closes it, so hold it by a weak reference (wxWeakRef).
wxWindow* qel_show_splash();
