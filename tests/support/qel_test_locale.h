// A comma-decimal locale for tests, built once into a private folder with
// localedef (from Debian's locales package), so no system locale needs to be
// installed. Point LOCPATH at the folder and ask for "de_DE.UTF-8".
#pragma once
#include <string>

// The folder for LOCPATH, or empty when the locale cannot be built.
std::string qel_comma_locale_dir();
inline const char* qel_comma_locale_name() { return "de_DE.UTF-8"; }
