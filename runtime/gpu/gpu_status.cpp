// GPUSTAT and GPUREAD, the two GPU registers the guest reads.
#include "platform/env_switch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/event_ring.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_render.h"

uint64_t g_pollhack_vblank_count = 0;

namespace {

inline constexpr uint32_t kPollHackEventValue = 0xFFFFFFFFu;

platform::EnvSwitch s_pollhack_switch("PSX_POLLHACK_VBLANK");
int poll_fire = -1;  // -1 until the switch is read at the first firing

bool pollhack_on()
{
    // The switch text is looked at once, at the first firing, and the answer is kept in poll_fire;
    // only text that starts with '1' turns the hack on.
    if (poll_fire < 0)
        poll_fire = s_pollhack_switch.text().starts_with('1') ? 1 : 0;
    return poll_fire == 1;
}

// Guest code that polls GPUSTAT a thousand times within one frame is given a vertical blank.
void poll_hack()
{
    // gpu_vblank_tick also zeroes this counter, so only reads since the last vertical blank add
    // up.
    if (++gpustat_poll_count < GPU_POLLHACK_READS)
        return;
    gpustat_poll_count = 0;
    if (!pollhack_on())
        return;
    ++g_pollhack_vblank_count;
    // Flipping the line flag here, before the caller composes its value, lets the very read that
    // fires return the new bit 31.
    g_gpu.lcf ^= 1;
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    event_ring_record_aux(kEventFired, kEventDetailVblank, kPollHackEventValue);
}

// Masks the value to its width so that an oversized field cannot spill into its neighbours:
// bits(5, 2, 29) keeps 1 and gives 1 << 29. The width must stay below 32.
uint32_t bits(uint32_t value, uint32_t width, uint32_t shift) { return (value & ((1u << width) - 1)) << shift; }

}  // namespace

uint32_t gpu_read_gpustat()
{
    poll_hack();
    const GPUState& s = g_gpu;
    return bits(s.texpage_x, 4, 0) | bits(s.texpage_y, 1, 4) | bits(s.semi_transparency, 2, 5) |
           bits(s.texpage_colors, 2, 7) | bits(s.dither_enabled, 1, 9) | bits(s.draw_to_display, 1, 10) |
           bits(s.set_mask_bit, 1, 11) | bits(s.check_mask_bit, 1, 12) | bits(s.interlace_field, 1, 13) |
           bits(s.reverse_flag, 1, 14) | bits(s.texture_disable, 1, 15) | bits(s.hres2, 1, 16) |
           bits(s.hres1, 2, 17) | bits(s.vres, 1, 19) | bits(s.video_mode, 1, 20) | bits(s.display_depth, 1, 21) |
           bits(s.vertical_interlace, 1, 22) | bits(s.display_disabled, 1, 23) | bits(s.irq1_flag, 1, 24) |
           bits(s.dma_direction != 0 ? 1 : 0, 1, 25) | bits(1, 1, 26) | bits(s.vram_read_active, 1, 27) |
           bits(1, 1, 28) | bits(s.dma_direction, 2, 29) | bits(s.lcf, 1, 31);
}

uint32_t gpu_read_gpuread()
{
    // Outside a transfer the guest gets the last word delivered again.
    if (!g_gpu.vram_read_active)
        return g_gpu.gpuread_latch;
    uint32_t word = 0;
    for (int half = 0; half < 2; ++half) {
        // Position and progress are added before masking, so a transfer crossing the right or
        // bottom edge continues at column or row 0.
        const uint32_t x = (g_gpu.vram_read_x + g_gpu.vram_read_col) & kVramXMask;
        const uint32_t y = (g_gpu.vram_read_y + g_gpu.vram_read_row) & kVramYMask;
        word |= uint32_t(gr_vram_read(int(x), int(y))) << (16 * half);
        if (++g_gpu.vram_read_col >= g_gpu.vram_read_w) {
            g_gpu.vram_read_col = 0;
            if (++g_gpu.vram_read_row >= g_gpu.vram_read_h) {
                g_gpu.vram_read_active = 0;
                // An odd pixel count ends on the low half, leaving the high half zero: a 3 x 1
                // transfer takes two words, the second holding one pixel.
                break;
            }
        }
    }
    // The flag is tested after the loop, so it is true just for the word that finished the
    // transfer.
    gpu_c0_history_note_word(word, !g_gpu.vram_read_active);
    g_gpu.gpuread_latch = word;
    return word;
}
