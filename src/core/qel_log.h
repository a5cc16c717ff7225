// Developer messages through the toolkit's log.
#pragma once

// Says once per run, in the log, that a feature the user reached is not part
// of the program yet, so a placeholder never passes for working code.
void qel_log_not_built(const char* feature);
