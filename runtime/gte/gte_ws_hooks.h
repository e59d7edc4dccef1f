// What the GTE asks of the widescreen engine, which sits above it and reads the GTE's evidence: a
// record of the engine's functions that the engine binds when it is attached. While no record is
// bound (or for an entry the record leaves null) each call answers as the engine does with
// widescreen off: no projection is noted, no frame is held at plain 4:3 and NCLIP uses the screen
// registers. Emulation thread only.
#pragma once

struct GteWsHooks {
    // After each RTPS (1 vertex) or RTPT (3).
    void (*note_project)(int vertices);
    // 1 when the current frame must be shown as plain 4:3: the X rule and dome expansion then rest.
    int (*present_native_43)();
    // 1 when NCLIP should use the precise vertex positions.
    int (*precise_nclip_enabled)();
};

// The bound entries, called directly by the commands and the X rule.
extern GteWsHooks g_gte_ws_hooks;
// The entries are copied at the call; nullptr binds the widescreen-off answers again.
void gte_ws_bind_hooks(const GteWsHooks* hooks);
