// The widescreen engine's hooks for guest code: at configured guest instructions the interpreter
// (and code compiled at run time) replaces the guest's own screen-bound decision with a widened one.
// Every hook answers the guest's own result while no margin is in effect.
#pragma once

#include <cstdint>

int psx_ws_activation_margin();
int32_t psx_ws_cull_slti(int32_t v, int32_t imm);
int32_t psx_ws_cull_slti_lower(int32_t v, uint32_t insn);
int32_t psx_ws_cull_bltz(int32_t v);
int32_t psx_ws_cull_sltiu(int32_t v, int32_t imm);
int32_t psx_ws_cull_vxrange(int32_t v, uint32_t insn);
int32_t psx_ws_cull_keep_result(int32_t vanilla, int32_t forced);
// 1 when (pc, insn) is a cull-keep site; then out (when not null) receives the result.
int psx_ws_cull_keep_site(uint32_t pc, uint32_t insn, int32_t vanilla, int32_t* out);
int32_t psx_ws_xclip_bound(int32_t v);
int32_t psx_ws_player_x_bound(int32_t v);
int32_t psx_ws_depth_bound(int32_t v);
int32_t psx_ws_plane_nx(int32_t v);
int32_t psx_ws_angle_widen(int32_t a);
// 1 when (pc, insn) is a view-angle site; then out (when not null) receives the widened immediate.
int psx_ws_angle_site(uint32_t pc, uint32_t insn, int32_t* out);

// Backdrop coordinates of the scroll computation the interpreter found.
int psx_ws_backdrop_preload();
int32_t psx_ws_backdrop_value(int32_t v, int32_t right, int32_t width);
int32_t psx_ws_backdrop_x(int32_t x);
// Debug margin of the backdrop values (0 = unchanged, negative = pinned to the edges).
extern int32_t g_ws_bd_margin;
// Set by the interpreter just before it calls psx_ws_backdrop_value.
extern int32_t g_ws_bd_from_interp;
