// The settings dialogs of the Settings menu and the about box, by name:
// "IO", "Media", "Windows", "Stability", "Filecache", "About" (the shaders
// have a handler of their own, qelFrame::OnSettingsShaders).
// Each opens at qel_dialog_position(name), modal. Main thread only.
#pragma once
#include <string>

class wxWindow;

void qel_show_settings_dialog(wxWindow* parent, const std::string& name);
