// Diagnostics of the renderer: the coherency ring (every movement of VRAM between the two copies),
// the presentation ring, batch-flush reasons, upload and primitive counters, and the native-wide
// gate statistics of the last presented frame.
#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "platform/byte_io.h"
#include "platform/env_switch.h"
#include "runtime/core/debug_words.h"
#include "runtime/gpu/gpu_ws_hooks.h"
#include "runtime/gpu/opengl/gl_internal.h"
#include "runtime/gpu/opengl/gl_renderer.h"

// Records what the renderer did so that debug code can query it. coh_record and pres_record write
// fixed-size little-endian records into rings allocated on first use; the sequence counters keep
// growing, and their remainder by the ring size picks the slot. Readers ask by sequence number and
// get 0 for a record not yet written or already overwritten. coh_record also marks changed areas
// for presentation, so its calls matter beyond diagnostics. gl_perf_present_enter moves the
// running gate counters into the g_bdg_ snapshot that gl_renderer_backdrop_gate returns.
uint64_t g_bdg_applied = 0, g_bdg_prims = 0;
int g_bdg_clearx = 0, g_bdg_cur = 0, g_bdg_base = 0, g_bdg_w = 0, g_bdg_off = 0;

namespace glr {

uint64_t s_batch_total = 0;
uint64_t s_batch_reason[7] = {};
uint64_t s_rt_up_diag[6] = {};
uint64_t s_scene_prims = 0, s_scene_prims_tex = 0;
uint64_t s_probe_skip = 0, s_probe_swap = 0;

namespace {

constexpr uint64_t kCohRecords = 65536;
constexpr uint64_t kPresRecords = 4096;
constexpr int kNoMarginClear = -999999;
constexpr int kPathVram = 0;

// Reserved once, zero-filled: the pages are mapped only when recording first touches them.
uint8_t* s_coh_ring = nullptr;
uint64_t s_coh_seq = 0;
uint8_t* s_pres_ring = nullptr;
uint64_t s_pres_seq = 0;

platform::EnvSwitch s_probe_switch("PSX_GL_PRESENT_PROBE");

// Looks at the first character alone: "1" and "10" turn the probes on, "true" doesn't.
bool probes_on() { return s_probe_switch.text().rfind('1', 0) == 0; }

uint8_t* ring(uint8_t*& r, uint64_t records, int bytes)
{
    // A failed allocation leaves the pointer null and is tried again at the next record, so
    // callers must test the result.
    if (r == nullptr)
        r = static_cast<uint8_t*>(std::calloc(records, size_t(bytes)));
    return r;
}

// Keeps the low 16 bits, so -5 is stored as 0xFFFB and reads back as -5.
void put_s16(uint8_t* p, int v) { platform::le_put_u16(p, uint16_t(int16_t(v))); }

}  // namespace

void coh_record(int kind, int x0, int y0, int x1, int y1)
{
    if (uint8_t* r = ring(s_coh_ring, kCohRecords, kGlCohRecordBytes)) {
        // Record 65540 lands in slot 4 and replaces record 4.
        uint8_t* p = r + (s_coh_seq % kCohRecords) * kGlCohRecordBytes;
        platform::le_put_u32(p, uint32_t(debug_frame_count()));
        p[4] = uint8_t(kind);
        p[5] = 0;
        put_s16(p + 6, x0);
        put_s16(p + 8, y0);
        put_s16(p + 10, x1);
        put_s16(p + 12, y1);
        platform::le_put_u16(p + 14, 0);
        ++s_coh_seq;
    }
    // Runs even if the ring could not be allocated. Packs and read-backs are left out, as they
    // copy pixels without changing the picture.
    if (kind == kCohUpload || kind == kCohFill || kind == kCohCopyDst || kind == kCohPrim)
        present_dirty_mark(x0, y0, x1, y1);
}

void pres_record(const PresentRecord& rec)
{
    uint8_t* r = ring(s_pres_ring, kPresRecords, kGlPresRecordBytes);
    if (r == nullptr)
        return;
    uint8_t* p = r + (s_pres_seq % kPresRecords) * kGlPresRecordBytes;
    // The slot may hold an older record, and the probe bytes are skipped when probes are off, so
    // they must read as zero.
    std::memset(p, 0, kGlPresRecordBytes);
    platform::le_put_u32(p, uint32_t(debug_frame_count()));
    platform::le_put_u32(p + 4, uint32_t(SDL_GetTicks()));
    p[8] = uint8_t(rec.path);
    if (probes_on()) {
        if (rec.vw > 0 && rec.vh > 0) {
            uint8_t px[4] = {};
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            glReadBuffer(GL_BACK);
            // Samples the centre of the viewport. Reading pixels makes the CPU wait for the GPU,
            // hence the switch.
            glReadPixels(rec.vx + rec.vw / 2, rec.vy + rec.vh / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
            std::memcpy(p + 9, px, 3);
        }
        // glGetError also clears the error it returns, so later checks won't see it.
        platform::le_put_u16(p + 12, uint16_t(glGetError()));
        if (rec.path == kPathVram && rec.sw > 0 && rec.sh > 0) {
            uint8_t px[4] = {};
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
            glReadPixels(s_scale * (rec.sx + rec.sw / 2), s_scale * (rec.sy + rec.sh / 2), 1, 1, GL_RGBA,
                         GL_UNSIGNED_BYTE, px);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            std::memcpy(p + 30, px, 3);
            // Tells a sampled black pixel in bytes 30 to 32 from one that wasn't taken.
            p[33] = 1;
        }
    }
    const int fields[8] = {rec.sx, rec.sy, rec.sw, rec.sh, rec.vx, rec.vy, rec.vw, rec.vh};
    // Eight 16-bit fields fill bytes 14 to 29, right up to the probe bytes.
    for (int i = 0; i < 8; ++i)
        put_s16(p + 14 + 2 * i, fields[i]);
    ++s_pres_seq;
}

void gl_perf_present_enter()
{
    g_bdg_applied = s_bdg_applied;
    g_bdg_prims = s_bdg_prims;
    // Reset here, so the next snapshot counts from this presentation on.
    s_bdg_applied = s_bdg_prims = 0;
    g_bdg_clearx = kNoMarginClear;
    g_bdg_cur = g_wide_cur != 0;
    g_bdg_base = g_wide_cur_base;
    g_bdg_w = g_wide_w;
    g_bdg_off = g_wide_off;
    g_gpu_ws_hooks.gate_frame_snapshot();
}

}  // namespace glr

using namespace glr;

void gl_renderer_backdrop_gate(DebugGlGate* out)
{
    *out = {g_bdg_applied, g_bdg_prims, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off};
}

uint64_t gl_renderer_coh_total() { return s_coh_seq; }

int gl_renderer_coh_get(uint64_t n, uint8_t out[kGlCohRecordBytes])
{
    // After 70000 records the oldest one still held is 4464; 4463 is refused.
    if (s_coh_ring == nullptr || n >= s_coh_seq || s_coh_seq - n > kCohRecords)
        return 0;
    std::memcpy(out, s_coh_ring + (n % kCohRecords) * kGlCohRecordBytes, kGlCohRecordBytes);
    return 1;
}

uint64_t gl_renderer_pres_total() { return s_pres_seq; }

int gl_renderer_pres_get(uint64_t n, uint8_t out[kGlPresRecordBytes])
{
    if (s_pres_ring == nullptr || n >= s_pres_seq || s_pres_seq - n > kPresRecords)
        return 0;
    std::memcpy(out, s_pres_ring + (n % kPresRecords) * kGlPresRecordBytes, kGlPresRecordBytes);
    return 1;
}

uint64_t gl_renderer_batch_diag(uint64_t out[8])
{
    out[0] = s_batch_total;
    for (int i = 0; i < 7; ++i)
        out[1 + i] = s_batch_reason[i];
    return s_batch_total;
}

void gl_renderer_runtime_diag(uint64_t out[6]) { std::memcpy(out, s_rt_up_diag, sizeof s_rt_up_diag); }

uint64_t gl_renderer_perf_prim_split(double* ratio)
{
    // The ratio is optional, and with no primitives it is 0.0 instead of a division by zero.
    if (ratio != nullptr)
        *ratio = s_scene_prims == 0 ? 0.0 : double(s_scene_prims_tex) / double(s_scene_prims);
    return s_scene_prims;
}

int gl_renderer_perf_aggregate(int /*ignored*/, uint8_t out[kGlPerfAggregateBytes])
{
    std::memset(out, 0, kGlPerfAggregateBytes);
    return 0;
}
