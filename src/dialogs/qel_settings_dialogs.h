// The settings dialogs of the Settings menu and the about box, by name:
// "IO", "Media", "Shader", "Windows", "Stability", "Filecache", "About".
// Each opens at qel_dialog_position(name), modal. Main thread only.
#pragma once
#include <string>

class wxWindow;

void qel_show_settings_dialog(wxWindow* parent, const std::string& name);
