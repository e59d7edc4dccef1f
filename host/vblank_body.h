// The facts of the frame body that runs now and the last steps of a body (diagnostics stamp,
// post-load probe). The body's frame can be unwound by the scheduler (a return to the lobby), so
// the end is made explicitly: after the body, or by the soft exit just before it unwinds. Main
// thread only, inside guest execution.
#pragma once

// A body starts: nothing turbo, nothing presented yet.
void vblank_body_begin();
void vblank_body_note_turbo(bool turbo);
void vblank_body_note_presented(int presented);
// The last steps of a body when a body is running.
void vblank_body_end();
