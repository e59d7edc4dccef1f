/*
 * Keeps the running body's facts from its begin to its end, then hands them to the diagnostics.
 */
#include "host/vblank_body.h"

#include "host/host_diag.h"

namespace {

// The frame's facts the end of the body reports.
struct BodyFacts {
    int active;
    int turbo;
    int presented;
};
BodyFacts s_body = {0, 0, 0};

}  // namespace

void vblank_body_begin() { s_body = BodyFacts{1, 0, 0}; }

void vblank_body_note_turbo(bool turbo) { s_body.turbo = turbo ? 1 : 0; }

void vblank_body_note_presented(int presented) { s_body.presented = presented; }

void vblank_body_end()
{
    // The flag makes the end run once: after a soft exit has ended the body, another call does
    // nothing.
    if (!s_body.active)
        return;
    s_body.active = 0;
    runtime_perf_body_end();
    post_load_probe_on_vblank(s_body.turbo, s_body.presented);
}
