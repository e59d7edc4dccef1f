// Arming of the rings that only the debug server reads (the GP0 ring, the audio taps, the audio
// and SPU event rings, the port's byte trace, interrupt ring and card transactions, the drive's
// trace, the widescreen census). They record nothing until armed, so a run that never starts the
// server never touches their pages and its memory stays flat however long it plays. The server arms
// them as it starts and they stay armed. Rings that the freeze dump or the crash report read record
// always.
#pragma once

#include "runtime/core/diag_word.h"

// Written once on the emulation thread; the host's audio thread reads it too.
inline bool g_debug_rings_armed = false;

inline bool debug_rings_armed() { return diag_word_load(g_debug_rings_armed); }
inline void debug_rings_arm() { diag_word_store(g_debug_rings_armed, true); }
