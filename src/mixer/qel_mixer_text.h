// Interface texts of the mixer's panels through the locale catalog.
#pragma once
#include <string>

// The text translated when a catalog is loaded, else unchanged (UTF-8).
std::string qel_mixer_translated(const char* text);
