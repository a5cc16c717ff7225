// Whether Shift or Ctrl is held now, for every part of the program that
// changes what it does with a modifier: pointer gestures, the place where a
// dialog opens. Each asks the keyboard unless its query is set, so tests can
// hold a key without one. One query per key for the whole program. Main
// thread only.
#pragma once
#include <functional>

extern std::function<bool()> qel_shift_query;
extern std::function<bool()> qel_ctrl_query;

bool qel_shift_held();
bool qel_ctrl_held();
