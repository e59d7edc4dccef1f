// What the guest core calls of text translation. No translation can be loaded in this build yet, so
// the dispatch hook recognises no text routine.
#pragma once

#include <cstdint>

struct CPUState;

// The hook run at every dispatch: substitutes translated text at the game's text routines.
inline void text_xlate_on_dispatch(CPUState* /*cpu*/, uint32_t /*pc*/) {}
