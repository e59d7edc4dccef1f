/*
 * Adds up the vertices projected in each host frame and stamps the frame once its running total
 * reaches a threshold.
 */
#include "runtime/gpu/ws_evidence.h"

#include "runtime/diag/debug_server.h"

namespace {

constexpr int32_t kNoStamp = -1000;
constexpr int32_t kGameModeVertices = 3;
constexpr int32_t kWorld3dVertices = 48;

}  // namespace

int32_t ws_gte_frame = -1;
int32_t ws_gte_count = 0;
int32_t ws_gte_prev_verts = 0;
int32_t ws_last_gte_stamp = kNoStamp;
int32_t ws_last_world3d_stamp = kNoStamp;
int32_t ws_sust_world3d_stamp = kNoStamp;
int ws_gte_game_mode_cfg = 0;

void psx_ws_note_gte_project(int vertices)
{
    const int32_t f = int32_t(uint32_t(s_frame_count));
    if (f != ws_gte_frame) {
        // The old total becomes the previous frame's only when frames are consecutive; after a gap
        // it is 0.
        ws_gte_prev_verts = (uint32_t(f) == uint32_t(ws_gte_frame) + 1) ? ws_gte_count : 0;
        ws_gte_frame = f;
        ws_gte_count = vertices;
    } else {
        ws_gte_count += vertices;
    }
    if (ws_gte_game_mode_cfg) {
        if (ws_gte_count < kGameModeVertices)
            return;
        ws_last_gte_stamp = f;
    }
    if (ws_gte_count >= kWorld3dVertices && ws_last_world3d_stamp != f) {
        // Reaching 48 in frames 7 and 8 sets the sustained stamp to 8; this must read the old
        // stamp before it is overwritten.
        if (uint32_t(ws_last_world3d_stamp) == uint32_t(f) - 1)
            ws_sust_world3d_stamp = f;
        ws_last_world3d_stamp = f;
    }
}
