// The program's name, version and release, as the title bar and the about
// box show them. The code name and the forum address are the ones the
// README gives.
#pragma once

constexpr const char* qel_product_name = "Qelvaroth";
constexpr const char* qel_version_word = "Beta Version";
// With its leading blank, as it is joined after the version word.
constexpr const char* qel_product_version = " 4.2.18";
constexpr int qel_build_number = 1918;
constexpr const char* qel_release_codename = "Nightwalk";
// The project has no public forum yet: a name in the reserved ".invalid"
// domain, which reaches no one's site.
constexpr const char* qel_forum_address = "https://forum.qelvaroth.invalid/";
