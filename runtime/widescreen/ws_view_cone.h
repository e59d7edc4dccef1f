// The widened view cone: whether a game object its own view test rejects is inside the widened view,
// from the camera's forward vector, the object's position and the cone's half angle, with per-object
// hysteresis and a guard that keeps the game's object queues from overflowing. Its geometry and the
// Q12 angle widening of the view-angle sites are in ws_view_cone_math.h.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/widescreen/ws_view_cone_math.h"

inline constexpr int kWsConeQueues = 3;

struct WsAspectConeSite {
    uint32_t address;    // 29 bits
    uint32_t expected;   // instruction word
    int32_t cos_q10;     // 1..1023, 0 when not configured
    uint8_t object_reg, x_reg, z_reg, y_reg;
    uint8_t queue_guard;
    uint64_t calls, identity_43, vanilla_keep, visible_keep, guard_keep, hysteresis_keep, outside_reject,
        queue_reject;
};

struct WsConeSiteDebug {
    uint32_t address;  // bit 31 set
    uint64_t calls, identity_43, vanilla_keep, visible_keep, guard_keep, hysteresis_keep, outside_reject,
        queue_reject;
};

// Any of the per-site arrays after words may be null; the queue arrays hold three values each.
void gpu_ws_set_aspect_cone(const uint32_t* addresses, const uint32_t* words, const int32_t* cos_q10,
                            const uint8_t* object_regs, const uint8_t* x_regs, const uint8_t* z_regs,
                            const uint8_t* y_regs, const uint8_t* queue_guards, int n, uint32_t forward_addr,
                            uint32_t object_type_offset, int32_t hysteresis_pixels, int32_t queue_reserve,
                            const uint32_t* queue_count_addrs, const uint32_t* queue_capacities,
                            const uint32_t* queue_type_masks);
// 0 when no site matches (insn 0 matches any word); else 1 and the replacement result in out.
int psx_ws_aspect_cone_site(CPUState* cpu, uint32_t pc, uint32_t insn, int32_t status, int32_t* out);
// The replacement compare result: 1 reject, 0 keep.
int32_t psx_ws_aspect_cone_result(uint32_t pc, int32_t status, uint32_t object, int32_t x, int32_t z, int32_t y);
int gpu_ws_get_aspect_cone_site_debug(uint32_t pc, WsConeSiteDebug* out);

// Global cone counters, read by the debug record.
extern uint64_t ws_aspect_cone_calls, ws_aspect_cone_43_identity, ws_aspect_cone_vanilla_keep,
    ws_aspect_cone_visible_keep, ws_aspect_cone_guard_keep, ws_aspect_cone_hysteresis_keep,
    ws_aspect_cone_outside_reject, ws_aspect_cone_queue_reject;
extern uint32_t ws_aspect_cone_queue_highwater[kWsConeQueues];
extern int32_t ws_aspect_cone_wide_latched;
