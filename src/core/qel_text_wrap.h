// Breaks long lines of a text shown in a box so the box fits on the screen.
// Any thread (pure; the caller's measure decides what "wide" means).
#pragma once
#include <functional>
#include <wx/string.h>

// Each line of `text` wider than `max_width` (as `width_of` measures a line)
// becomes several lines that each fit: broken after the last space or '/'
// that lets the line fit, so a path breaks between its folders, and only
// where there is none, between two characters. Every character stays, in
// order: only line breaks are added. A line is never empty, so a single
// character wider than `max_width` still stands on a line of its own.
wxString qel_wrap_lines(const wxString& text, int max_width, const std::function<int(const wxString&)>& width_of);
