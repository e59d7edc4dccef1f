// The writable-state log: one line per savestate event, to standard error and, once the slot store
// names its root, to "writable-state.log" there.
#pragma once

// One line to standard error and, with a root, to "writable-state.log".
void savestate_diag(const char* event, int slot, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The root folder the log file lives in, as the slot store holds it; empty: standard error only.
void savestate_diag_set_root(const char* root);
