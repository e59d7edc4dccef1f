// Every debug command, run through the server's own request path (a loopback connection, the token
// checked) against the machine started as the program starts it, with the CPU registered: one row per
// command with the fields it is sent, and one value of its reply (a JSON pointer and the value found
// there). The rows follow the server's table; a reply must be one JSON object with the request's id
// and an "ok" flag. The clears and switches that answer only "ok" are checked for that.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "runtime/diag/debug_server_internal.h"
#include "tests/diag/debug_client.h"
#include "tests/support/fuzz_machine.h"

namespace {

using nlohmann::json;

// One command of the run: what to send and which single value to look for in the answer. The first
// test reads only the name of a row, the second sends the row and compares, and the quit test uses
// the last row in a child process. The texts are plain C strings, parsed as JSON only when a row
// is used.
struct Row {
    // Has to match a name in the server's tables exactly and appear in one row only, since the
    // first test compares both sets of names and reports a second insertion.
    const char* cmd;
    // Holds only what is special to the command. The loop adds "cmd", "id" and "token" after
    // parsing this text, so a row that named one of those would have it overwritten.
    const char* fields;  // JSON object text of the request's other fields; empty for none
    // Steps into objects by key and into arrays by index: "/timers/0/ch" takes member "timers",
    // its element 0, then that element's "ch". A pointer that is not empty has to begin with a
    // slash, or building the json_pointer throws.
    const char* pointer;  // null: the command answers with an empty reply
    // Parsed before it is compared, so an expected string needs its own quotes inside the raw
    // literal: "0x00" in quotes is a string, while 0 is a number. The j delimiter lets a text
    // contain a closing parenthesis followed by a quote, as the "continue" and "frame_perf"
    // messages do; a plain raw literal would end there. Not read when the pointer is null.
    const char* value;   // JSON text
};

// In the server's table order, so that each command meets the state the ones before it left.
const Row kRows[] = {
    {"synth_recurse", "", nullptr, ""},
    {"event_ring_clear", R"j()j", "/cleared", R"j(true)j"},
    {"fn_clear", R"j()j", "/ok", R"j(true)j"},
    {"card_mgr_clear", R"j()j", "/ok", R"j(true)j"},
    {"dirty_break_clear", R"j()j", "/ok", R"j(true)j"},
    {"mdec_trace_clear", R"j()j", "/ok", R"j(true)j"},
    {"rtrace_clear", R"j()j", "/ok", R"j(true)j"},
    {"mmio_clear", R"j()j", "/ok", R"j(true)j"},
    {"pc_probe_clear", R"j()j", "/ok", R"j(true)j"},
    {"cyc_watch_clear", R"j()j", "/ok", R"j(true)j"},
    {"call_focus_reset", R"j()j", "/ok", R"j(true)j"},
    {"wtrace_trans_reset", R"j()j", "/ok", R"j(true)j"},
    {"wtrace_all_reset", R"j()j", "/ok", R"j(true)j"},
    {"wtrace_boot_reset", R"j()j", "/ok", R"j(true)j"},
    {"wtrace_reset", R"j()j", "/ok", R"j(true)j"},
    {"wtrace_clear", R"j()j", "/ok", R"j(true)j"},
    {"wtrace_disarm_all", R"j()j", "/ok", R"j(true)j"},
    {"fntrace_clear", R"j()j", "/ok", R"j(true)j"},
    {"fntrace_arm_clear", R"j()j", "/ok", R"j(true)j"},
    {"probe_clear", R"j()j", "/ok", R"j(true)j"},
    {"sreg_trace_clear", R"j()j", "/ok", R"j(true)j"},
    {"thread_trace_clear", R"j()j", "/ok", R"j(true)j"},
    {"restore_trace_clear", R"j()j", "/ok", R"j(true)j"},
    {"sio_ctrl_reg_clear", R"j()j", "/ok", R"j(true)j"},
    {"dma_trace_clear", R"j()j", "/ok", R"j(true)j"},
    {"cdrom_trace_clear", R"j()j", "/ok", R"j(true)j"},
    {"cdrom_command_history_clear", R"j()j", "/ok", R"j(true)j"},
    {"cdrom_sector_history_clear", R"j()j", "/ok", R"j(true)j"},
    {"card_data_writes_reset", R"j()j", "/ok", R"j(true)j"},
    {"card_read_summary_reset", R"j()j", "/ok", R"j(true)j"},
    {"spu_events_reset", R"j()j", "/ok", R"j(true)j"},
    {"fn_stats", R"j()j", "/entry_capacity", R"j(262144)j"},
    {"fn_filter", R"j()j", "/lo", R"j("0x00000000")j"},
    {"fn_disable", R"j()j", "/active", R"j(0)j"},
    {"rtrace_stats", R"j()j", "/capacity", R"j(262144)j"},
    {"rtrace_ranges", R"j()j", "/count", R"j(2)j"},
    {"call_focus_stats", R"j()j", "/capacity", R"j(1048576)j"},
    {"wtrace_trans_stats", R"j()j", "/capacity", R"j(1048576)j"},
    {"wtrace_all_stats", R"j()j", "/capacity", R"j(4194304)j"},
    {"wtrace_boot_stats", R"j()j", "/capacity", R"j(262144)j"},
    {"wtrace_stats", R"j()j", "/capacity", R"j(262144)j"},
    {"sreg_trace_stats", R"j()j", "/capacity", R"j(262144)j"},
    {"probe_trace", R"j()j", "/total", R"j(0)j"},
    {"evcb_walk_stats", R"j()j", "/total", R"j(0)j"},
    {"dispatch_stats", R"j()j", "/miss_total", R"j(0)j"},
    {"dispatch_check", R"j()j", "/total", R"j(0)j"},
    {"dispatch_tail", R"j()j", "/count", R"j(0)j"},
    {"devtrace_ctl", R"j()j", "/armed", R"j(0)j"},
    {"parity_ctl", R"j()j", "/armed", R"j(0)j"},
    {"d44_ring", R"j()j", "/total", R"j(0)j"},
    {"overlay_rescan", R"j()j", "/ok", R"j(true)j"},
    {"autocompile_run", R"j()j", "/backend", R"j("gcc")j"},
    {"autocompile_status", R"j()j", "/autocapture_enabled", R"j(0)j"},
    {"overlay_capture_dump", R"j()j", "/capture_entries", R"j(0)j"},
    {"overlay_cps_probe", R"j()j", "/count", R"j(0)j"},
    {"overlay_native_block", R"j()j", "/count", R"j(0)j"},
    {"overlay_native_off", R"j()j", "/native_exec", R"j(0)j"},
    {"overlay_native_on", R"j()j", "/native_exec", R"j(1)j"},
    {"overlay_fp_dump", R"j()j", "/entries", R"j(0)j"},
    {"overlay_shadow_detail", R"j()j", "/detail/captured", R"j(0)j"},
    {"overlay_shadow_dump", R"j()j", "/shadow/escapes", R"j(0)j"},
    {"overlay_diff_off", R"j()j", "/diff_mode", R"j(0)j"},
    {"overlay_diff_on", R"j()j", "/diff_mode", R"j(1)j"},
    {"overlay_irq_ratelimit", R"j()j", "/irq_suppress", R"j(1)j"},
    {"overlay_irq_suppress_off", R"j()j", "/irq_suppress", R"j(0)j"},
    {"overlay_irq_suppress_on", R"j()j", "/irq_suppress", R"j(1)j"},
    {"overlay_native_ring", R"j()j", "/ring/calls_total", R"j(0)j"},
    {"overlay_candidates", R"j()j", "/candidates", R"j([])j"},
    {"overlay_loader_status", R"j()j", "/last_write_size", R"j(0)j"},
    {"overlay_dump", R"j()j", "/regions", R"j([])j"},
    {"ra_load_watch", R"j()j", "/watch", R"j("0x00000000")j"},
    {"insn_freeze_snapshot", R"j()j", "/valid", R"j(0)j"},
    {"s3_smear_watch", R"j()j", "/armed", R"j(false)j"},
    {"insn_freeze_target", R"j()j", "/freeze_on_target", R"j("0x00000000")j"},
    {"insn_freeze_status", R"j()j", "/count", R"j(0)j"},
    {"insn_freeze", R"j()j", "/freeze_addr", R"j("0x00000000")j"},
    {"dirty_insn_gate", R"j()j", "/gate_lo", R"j("0x00000000")j"},
    {"dirty_block_dump_file", R"j()j", "/entries", R"j(0)j"},
    {"dirty_insn_dump_file", R"j()j", "/entries", R"j(0)j"},
    {"dirty_insn_log", R"j()j", "/total", R"j(0)j"},
    {"dirty_flow_log", R"j()j", "/total", R"j(0)j"},
    {"dirty_block_log", R"j()j", "/total", R"j(0)j"},
    {"dirty_ram_unsupported", R"j()j", "/aborts", R"j(0)j"},
    {"dirty_ram_stats", R"j()j", "/blocks_run", R"j(0)j"},
    {"freeze_check", R"j()j", "/mc_max_state", R"j(0)j"},
    {"cdrom_state", R"j()j", "/mode", R"j("0x00")j"},
    {"cdrom_timing", R"j()j", "/arm_delay_max", R"j(0)j"},
    {"cdrom_timing_dump", R"j()j", "/total", R"j(0)j"},
    {"cdrom_bursts", R"j()j", "/total", R"j(0)j"},
    {"cdrom_instant_rate", R"j()j", "/instant_max_per_frame", R"j(32)j"},
    {"cd_overwrite", R"j()j", "/overwrites", R"j(0)j"},
    {"cd_read_log", R"j()j", "/count", R"j(0)j"},
    {"load_transitions", R"j()j", "/total", R"j(0)j"},
    {"turbo_loads", R"j()j", "/enabled", R"j(0)j"},
    {"turbo_audio_sink", R"j()j", "/enabled", R"j(0)j"},
    {"fmv_state", R"j()j", "/mdec_decode_count", R"j(0)j"},
    {"sio_trace", R"j()j", "/count", R"j(0)j"},
    {"sio_irq_dump", R"j()j", "/total", R"j(0)j"},
    {"card_txn_dump", R"j()j", "/count", R"j(0)j"},
    {"card_handoff", R"j()j", "/armed", R"j(0)j"},
    {"imask_trace", R"j()j", "/count", R"j(0)j"},
    {"card_data_writes", R"j()j", "/count", R"j(0)j"},
    {"card_read_summary", R"j()j", "/cap", R"j(256)j"},
    {"sio_state", R"j()j", "/mc_max_state", R"j(0)j"},
    {"mc_status", R"j()j", "/slot0/present", R"j(false)j"},
    {"pace_state", R"j()j", "/sio_model", R"j("cycle_paced")j"},
    {"sio_burst_stats", R"j()j", "/break_capped", R"j(0)j"},
    {"sio_arm_audit", R"j()j", "/countdown_after_last_card", R"j(0)j"},
    {"sio_pc_trace", R"j()j", "/total", R"j(0)j"},
    {"chain_trace", R"j()j", "/total", R"j(0)j"},
    {"audio_events", R"j()j", "/count", R"j(0)j"},
    {"audio_wav", R"j()j", "/err", R"j("missing path")j"},
    {"audio_stats", R"j()j", "/underruns", R"j(0)j"},
    {"spu_events", R"j()j", "/count", R"j(0)j"},
    {"spu_ram", R"j()j", "/addr", R"j("0x00000")j"},
    {"spu_voices", R"j()j", "/ctrl", R"j("0x0000")j"},
    {"spu_status", R"j()j", "/capture_pos", R"j("0x000")j"},
    {"irq_state", R"j()j", "/i_stat", R"j("0x00000000")j"},
    {"timers_state", R"j()j", "/timers/0/ch", R"j(0)j"},
    {"cycles_to_next_event", R"j()j", "/i_stat", R"j("0x00000000")j"},
    {"vblank_rate", R"j()j", "/doff_max", R"j(0)j"},
    {"dma_state", R"j()j", "/dpcr", R"j("0x07654321")j"},
    {"mdec_state", R"j()j", "/output_size", R"j(0)j"},
    {"bios_info", R"j()j", "/size", R"j(0)j"},
    {"savestate_status", R"j()j", "/generation", R"j(0)j"},
    {"capture_quads", R"j()j", "/ok", R"j(true)j"},
    {"get_quads", R"j()j", "/count", R"j(0)j"},
    {"a0_history", R"j()j", "/count", R"j(0)j"},
    {"c0_history", R"j()j", "/count", R"j(0)j"},
    {"gpu_opcodes", R"j()j", "/opcodes", R"j({})j"},
    {"gpu_ring_stats", R"j()j", "/capacity", R"j(1048576)j"},
    {"ws_dome_probe", R"j()j", "/n", R"j(0)j"},
    {"pad_status", R"j()j", "/override", R"j(-1)j"},
    {"input_route_status", R"j()j", "/active", R"j(false)j"},
    {"input_route_stop", R"j()j", "/ok", R"j(true)j"},
    {"input_route_clear", R"j()j", "/ok", R"j(true)j"},
    {"clear_input", R"j()j", "/ok", R"j(true)j"},
    {"turbo_state", R"j()j", "/enabled", R"j(0)j"},
    {"history", R"j()j", "/count", R"j(0)j"},
    {"first_failure", R"j()j", "/frame", R"j(-1)j"},
    {"display_ring_stats", R"j()j", "/capacity", R"j(64)j"},
    {"get_snapshots", R"j()j", "/snapshots/0/slot", R"j(0)j"},
    {"capture_freeze", R"j()j", "/freeze_frame", R"j(0)j"},
    {"dirty_break_state", R"j()j", "/active", R"j(false)j"},
    {"pc_probe_dump", R"j()j", "/armed", R"j(0)j"},
    {"cyc_watch_dump", R"j()j", "/armed", R"j(0)j"},
    {"ws_nw", R"j()j", "/mode", R"j(0)j"},
    {"ws_backdrop_margin", R"j()j", "/mode", R"j("off")j"},
    {"ws_backdrop_stretch", R"j()j", "/mode", R"j(1)j"},
    {"ws_dbg_stretch", R"j()j", "/mode", R"j(0)j"},
    {"ws_far_threshold", R"j()j", "/sz_max", R"j(0)j"},
    {"ws_dome", R"j()j", "/on", R"j(1)j"},
    {"qzr6_freshfix", R"j()j", "/validate_total", R"j(0)j"},
    {"gl_ws_ablate", R"j()j", "/mode", R"j(0)j"},
    {"gl_interp", R"j()j", "/enabled", R"j(0)j"},
    {"gl_wide_fast", R"j()j", "/on", R"j(0)j"},
    {"gpu_state", R"j()j", "/display_x", R"j(0)j"},
    {"geom_correction", R"j()j", "/geometry_correction", R"j(0)j"},
    {"pgxp", R"j()j", "/enabled", R"j(0)j"},
    {"frame", R"j()j", "/frame", R"j(0)j"},
    {"record_frame", R"j()j", "/armed_frame", R"j(-1)j"},
    {"set_input", R"j({"buttons":"FFFE","frames":1})j", "/ok", R"j(true)j"},
    {"press", R"j({"buttons":"FFFE","frames":1})j", "/error", R"j("missing buttons")j"},
    {"pause", R"j()j", "/error", R"j("pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) instead of synthesizing a snapshot")j"},
    {"continue", R"j()j", "/error", R"j("continue is removed (pause is removed; nothing to resume)")j"},
    {"step", R"j()j", "/error", R"j("step is removed; query a ring buffer over the window of interest instead of advancing N frames synchronously")j"},
    {"run_to_frame", R"j()j", "/error", R"j("run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer instead")j"},
    {"get_frame", R"j({"frame":0})j", "/error", R"j("frame not in buffer")j"},
    {"frame_range", R"j({"start":0,"end":0})j", "/frames/0/frame", R"j(0)j"},
    {"frame_timeseries", R"j({"start":0,"end":0})j", "/ts", R"j([null])j"},
    {"data_shards", R"j()j", "/enabled", R"j(0)j"},
    {"vsync_query_hle", R"j()j", "/enabled", R"j(1)j"},
    {"warm_cd_route", R"j()j", "/enabled", R"j(0)j"},
    {"idle_skip", R"j()j", "/enabled", R"j(-1)j"},
    {"lockstep", R"j()j", "/lockstep/found", R"j(false)j"},
    {"lockstep_func", R"j()j", "/lockstep_func/armed", R"j(0)j"},
    {"ping", R"j()j", "/pong", R"j(true)j"},
    {"xlate", R"j()j", "/xlate", R"j(null)j"},
    {"latency", R"j()j", "/summary/backend", R"j("?")j"},
    {"vk_perf", R"j()j", "/vk_perf", R"j([])j"},
    {"game_options", R"j()j", "/go", R"j(null)j"},
    {"stack_profile", R"j()j", "/sp", R"j(null)j"},
    {"xprobe", R"j()j", "/xprobe/frame_trip", R"j(0)j"},
    {"xprobe_arm", R"j()j", "/frame_trip", R"j(0)j"},
    {"xprobe_watch", R"j()j", "/count", R"j(0)j"},
    {"ce_profile", R"j()j", "/ce/cur_max_kb", R"j(0)j"},
    {"kernel_bless", R"j()j", "/entries", R"j(0)j"},
    {"event_ring_tail", R"j()j", "/ring/total", R"j(0)j"},
    {"phase_profile", R"j()j", "/interp_total", R"j(0)j"},
    {"phase_hot", R"j()j", "/set", R"j("native")j"},
    {"fntrace_armed", R"j()j", "/count", R"j(0)j"},
    {"fntrace_dump", R"j()j", "/armed", R"j(0)j"},
    {"call_focus_dump", R"j()j", "/total", R"j(0)j"},
    {"card_mgr_trace", R"j()j", "/total", R"j(0)j"},
    {"fn_entry_dump", R"j()j", "/total", R"j(0)j"},
    {"fn_entry_tail", R"j()j", "/total", R"j(0)j"},
    {"fn_exit_dump", R"j()j", "/total", R"j(0)j"},
    {"unwatch", R"j({"addr":"80001000"})j", "/error", R"j("watchpoint not found")j"},
    {"wtrace_disarm", R"j()j", "/error", R"j("invalid slot")j"},
    {"wtrace_ranges", R"j()j", "/count", R"j(0)j"},
    {"wtrace_dump", R"j()j", "/total", R"j(0)j"},
    {"wtrace_boot_dump", R"j()j", "/total", R"j(0)j"},
    {"wtrace_boot_summary", R"j()j", "/total", R"j(0)j"},
    {"wtrace_all_dump", R"j()j", "/total", R"j(0)j"},
    {"wtrace_trans_dump", R"j()j", "/total", R"j(0)j"},
    {"wtrace_del", R"j()j", "/error", R"j("invalid slot")j"},
    {"card_trace_dump", R"j()j", "/count", R"j(200)j"},
    {"mmio_dump", R"j()j", "/total", R"j(0)j"},
    {"rtrace_dump", R"j()j", "/total", R"j(0)j"},
    {"gp1_dump", R"j()j", "/total", R"j(0)j"},
    {"mdec_trace", R"j()j", "/total", R"j(0)j"},
    {"gpu_frame_dump", R"j()j", "/error", R"j("missing frame")j"},
    {"gte_ring_dump", R"j()j", "/total", R"j(0)j"},
    {"gte_intpl_dump", R"j()j", "/total", R"j(0)j"},
    {"gte_frame_stats", R"j()j", "/emitted", R"j(0)j"},
    {"gte_latch_dump", R"j()j", "/latch_total", R"j(0)j"},
    {"unknown_dispatch_log", R"j()j", "/total", R"j(0)j"},
    {"bioscall_dump", R"j()j", "/total", R"j(0)j"},
    {"guest_tty_dump", R"j()j", "/total", R"j(0)j"},
    {"hle_dump", R"j()j", "/total", R"j(0)j"},
    {"irqctx_ring", R"j()j", "/total", R"j(0)j"},
    {"sp_ring", R"j()j", "/total", R"j(0)j"},
    {"disp_ring", R"j()j", "/total", R"j(0)j"},
    {"get_registers", R"j()j", "/frame", R"j(0)j"},
    {"read_ram", R"j({"addr":"80000000","len":4})j", "/addr", R"j("0x80000000")j"},
    {"dump_ram", R"j({"addr":"80000000","len":4})j", "/addr", R"j("0x80000000")j"},
    {"write_ram", R"j({"addr":"1F800000","val":"12"})j", "/ok", R"j(true)j"},
    {"mem_words", R"j({"addr":"80000000","count":2})j", "/addr", R"j("0x80000000")j"},
    {"vram_peek", R"j()j", "/x", R"j(0)j"},
    {"card_buffer_dump", R"j({"slot":0})j", "/error", R"j("slot empty or read failed")j"},
    {"evcb_snapshot", R"j()j", "/snapshot/entry_count", R"j(0)j"},
    {"evcb_walk_dump", R"j()j", "/total", R"j(0)j"},
    {"gte_state", R"j()j", "/gte_exec", R"j(0)j"},
    {"sio_pc_window", R"j()j", "/error", R"j("missing byte_seq")j"},
    {"sio_ctrl_reg_trace", R"j()j", "/total", R"j(0)j"},
    {"sio_ctrl_reg_window", R"j()j", "/error", R"j("missing byte_seq")j"},
    {"restore_trace", R"j()j", "/total", R"j(0)j"},
    {"restore_trace_window", R"j()j", "/error", R"j("missing byte_seq")j"},
    {"thread_trace", R"j()j", "/total", R"j(0)j"},
    {"thread_ctx_ring", R"j()j", "/total", R"j(0)j"},
    {"sreg_trace_dump", R"j()j", "/total", R"j(0)j"},
    {"sreg_trace_find", R"j()j", "/total", R"j(0)j"},
    {"starv_ring", R"j()j", "/total", R"j(0)j"},
    {"parity_dump", R"j()j", "/armed", R"j(0)j"},
    {"devtrace_dump", R"j()j", "/armed", R"j(0)j"},
    {"cdrom_sector_dump", R"j()j", "/offset", R"j(0)j"},
    {"cdrom_sector_history", R"j()j", "/total", R"j(0)j"},
    {"cdrom_command_history", R"j()j", "/total", R"j(0)j"},
    {"cdrom_trace_dump", R"j()j", "/total", R"j(0)j"},
    {"dma_trace_dump", R"j()j", "/total", R"j(0)j"},
    {"dma_cdrom_history", R"j()j", "/total", R"j(0)j"},
    {"sio_trace_window", R"j()j", "/error", R"j("missing seq")j"},
    {"sio_irq_window", R"j()j", "/error", R"j("missing byte_seq")j"},
    {"event_ring_dump", R"j()j", "/entries", R"j(0)j"},
    {"frame_fingerprint", R"j()j", "/total", R"j(0)j"},
    {"record_frame_dump", R"j()j", "/total", R"j(0)j"},
    {"record_reads_dump", R"j()j", "/total", R"j(0)j"},
    {"read_frame_ram", R"j()j", "/error", R"j("missing frame")j"},
    {"set_snapshot", R"j({"slot":0,"addr":"80000000"})j", "/slot", R"j(0)j"},
    {"screenshot", R"j()j", "/error", R"j("display disabled")j"},
    {"screenshot_file", R"j()j", "/error", R"j("display disabled")j"},
    {"screenshot_hires", R"j()j", "/error", R"j("display disabled")j"},
    {"display_ring_get", R"j()j", "/error", R"j("missing frame")j"},
    {"display_ring_aux", R"j()j", "/error", R"j("missing frame")j"},
    {"dump_buffer", R"j()j", "/y", R"j(0)j"},
    {"wide_full", R"j()j", "/error", R"j("no wide surface (SW backend? native-wide engaged?)")j"},
    {"wide_shot", R"j()j", "/error", R"j("native-wide not engaged (extra=0; need a wide game frame)")j"},
    {"fntrace_arm", R"j({"target":"80010000"})j", "/armed", R"j(1)j"},
    {"watch", R"j({"addr":"80001000"})j", "/slot", R"j(0)j"},
    {"wtrace_arm", R"j({"lo":"100","hi":"104"})j", "/slot", R"j(0)j"},
    {"wtrace_range", R"j({"lo":"100","hi":"104"})j", "/lo", R"j("0x00000100")j"},
    {"wtrace_add", R"j({"lo":"100","hi":"104"})j", "/slot", R"j(1)j"},
    {"cyc_watch", R"j({"pc":"80010000"})j", "/max_hits", R"j(16)j"},
    {"pc_probe_arm", R"j()j", "/error", R"j("pc_probe_arm needs pcs=... and/or qx_intro=1..5")j"},
    {"rtrace_arm", R"j({"lo":"1F801800","hi":"1F801804"})j", "/slot", R"j(2)j"},
    {"dirty_break_range", R"j({"lo":"100","hi":"200"})j", "/active", R"j(true)j"},
    {"callret_watch", R"j()j", "/armed", R"j(false)j"},
    {"input_route_append", R"j({"frames":2,"buttons":"FFFE"})j", "/error", R"j("buttons must be a 16-bit pad word")j"},
    {"input_route_start", R"j()j", "/error", R"j("input route is empty")j"},
    {"savestate", R"j({"slot":0,"op":"bogus"})j", "/error", R"j("op must be save|load")j"},
    {"turbo", R"j({"enabled":0})j", "/enabled", R"j(0)j"},
    {"overlay_native_event_granularity", R"j({"mode":"normal"})j", "/event_granularity", R"j("normal")j"},
    {"gl_coh_ring", R"j()j", "/total", R"j(0)j"},
    {"gl_present_ring", R"j()j", "/total", R"j(0)j"},
    {"present_ring", R"j()j", "/total", R"j(0)j"},
    {"frame_perf", R"j()j", "/error", R"j("no frame_perf samples (GL timer queries unavailable, or no GL frames yet)")j"},
    {"gl_fbo_peek", R"j()j", "/error", R"j("GL pipeline inactive or rect out of range")j"},
    {"gl_vram_diff", R"j()j", "/error", R"j("GL pipeline inactive")j"},
    {"ws_aspect_cone_site", R"j()j", "/error", R"j("missing address")j"},
    {"ws_margin", R"j({"value":-1})j", "/override", R"j(-1)j"},
    {"ws_hud_mode", R"j({"tag_rects":0})j", "/tag_rects", R"j(0)j"},
    {"ws_aspect", R"j({"num":4,"den":3})j", "/num", R"j(4)j"},
    {"ws_backdrop_ring", R"j()j", "/n", R"j(0)j"},
    {"ws_census", R"j({"action":"off"})j", "/on", R"j(0)j"},
    {"quit", R"j()j", "/ok", R"j(true)j"},
};

// Kept by hand: the first test sees just the commands of the tables listed here, so a new server
// table has to be added for its commands to be counted and matched with rows. The order does not
// matter, because the names are gathered into a set.
const DbgCommand* const kServerTables[] = {
    kDbgServerCommands,       kDbgClearCommands,        kDbgRingStatCommands,    kDbgOverlayCommands,
    kDbgInterpCommands,       kDbgCdromCommands,        kDbgSioCommands,         kDbgAudioCommands,
    kDbgDeviceCommands,       kDbgGpuCommands,          kDbgInputCommands,       kDbgFrameCommands,
    kDbgWidescreenCommands,   kDbgGpuStateCommands,     kDbgFrameHistoryCommands, kDbgStatsCommands,
    kDbgPhaseCommands,        kDbgFnTraceCommands,      kDbgWriteTraceCommands,  kDbgDeviceTraceCommands,
    kDbgControlRingCommands,  kDbgMemoryCommands,       kDbgSchedRingCommands,   kDbgHistoryCommands,
    kDbgAccessCommands,       kDbgScreenCommands,       kDbgArmingCommands,      kDbgRunCommands,
    kDbgRenderDiagCommands,   kDbgCensusCommands,
};

// Ties the rows to the server in both directions: a command without a row fails, and so does a row
// whose command is gone. It needs no running server, since it reads the tables directly. Without
// it, the run below would pass silently over a command that nobody gave a row.
TEST(DebugEveryCommand, TheTableNamesEveryCommandOfTheServerOnce)
{
    // Sets of std::string compare names by content, where sets of const char* would compare
    // addresses. They also drop the order, so this test does not notice rows that are out of the
    // server's order.
    std::set<std::string> server, rows;
    // Each table ends with an entry whose name is null, and the inner loop stops there. insert()
    // returns false in its second member when the name is already present, which catches a command
    // registered twice, in one table or across two.
    for (const DbgCommand* table : kServerTables)
        for (const DbgCommand* c = table; c->name; ++c)
            EXPECT_TRUE(server.insert(c->name).second) << c->name;
    // The same check for the rows: a command listed twice would otherwise vanish in the set and go
    // unnoticed by the comparison at the end.
    for (const Row& r : kRows)
        EXPECT_TRUE(rows.insert(r.cmd).second) << r.cmd;
    // A fixed total, so that adding or removing a command is a deliberate step: even when table
    // and row are changed together, this fails until the number is changed too. The u suffix keeps
    // the comparison with size() unsigned on both sides.
    EXPECT_EQ(295u, server.size());
    // On a mismatch the test prints both sets, which shows the name that only one of them has.
    EXPECT_EQ(server, rows);
}

// All rows share one server and one machine, so a row's expected value can depend on the rows
// above it. "dirty_break_state" expects active false and stands before "dirty_break_range", which
// expects true; "wtrace_arm" expects slot 0 and the later "wtrace_add" slot 1. Moving or inserting
// a row can therefore change what other rows should expect.
TEST(DebugEveryCommand, EachCommandAnswersThroughTheServerWithItsValue)
{
    corvane_test::DebugServerFixture server;
    // Ends the test here if the server did not come up, because every later step sends it a
    // request.
    ASSERT_TRUE(server.started());
    // The CPU is registered between the stop and the start, so that the pointer is not changed
    // while the fixture's emulation side is running.
    server.stop_emulation();
    // The server is given the address of the machine, not an object made here, so the machine has
    // to outlive the registration. The matching call with nullptr stands after the loop.
    debug_server_set_cpu(&corvane_fuzz::machine());
    server.start_emulation();
    // The request path checks the token before any command runs.
    const json refused = json::parse(corvane_test::debug_send_raw(R"({"cmd":"fn_stats","id":9})"), nullptr, false);
    // "fn_stats" is a command that exists and has a row below, so the expected error can only come
    // from the missing token and not from an unknown name.
    EXPECT_EQ(refused.value("error", ""), "bad or missing token") << refused.dump();
    // Ids count up from 1, one for each request sent, so a reply that belongs to an earlier row
    // shows up as a wrong id. They also stay clear of 0, expected from "ping", and of -1, which
    // stands for a reply without an id.
    int id = 1;
    for (const Row& r : kRows) {
        // Adds the command's name to each failure reported in this pass, since the checks below
        // are the same lines for all rows.
        SCOPED_TRACE(r.cmd);
        // The comparison goes through std::string because comparing two const char* would compare
        // addresses. The break leaves the loop, so a row placed after "quit" would never be sent.
        if (std::string(r.cmd) == "quit")
            break;  // it ends the process: the test below runs it in a child
        // An empty text has the terminating zero as its first character and gives an empty object;
        // parsing it instead would throw. For "read_ram" the object starts as addr "80000000" and
        // len 4, and the three common fields join them below.
        json request = r.fields[0] ? json::parse(r.fields) : json::object();
        request["cmd"] = r.cmd;
        request["id"] = id;
        // Asked for on each request from the server in this same process, so the test needs no
        // token of its own.
        request["token"] = debug_server_token();
        // The reply is kept as raw text, so that an empty or malformed answer can be checked and
        // printed as it came.
        const std::string text = corvane_test::debug_send_raw(request.dump());
        // A row with a null pointer, such as "synth_recurse", expects no text at all. It has to be
        // handled before the parse, because an empty text is not valid JSON and would fail the
        // object check.
        if (!r.pointer) {
            EXPECT_EQ("", text);
            // Needed here as well, since the continue skips the increment at the end of the loop.
            ++id;
            continue;
        }
        // With exceptions turned off, text that is not valid JSON gives a discarded value, which
        // is not an object, so the next check fails and shows the text. Anything but whitespace
        // after the first object also makes the parse fail, which is how "one JSON object" is
        // enforced.
        const json reply = json::parse(text, nullptr, false);
        // An ASSERT leaves the whole test and not just this row. The lines below look members up
        // and need an object to do so.
        ASSERT_TRUE(reply.is_object()) << text;
        // "ping" is answered by the I/O thread itself, which reads no id.
        EXPECT_EQ(reply.value("id", -1), std::string(r.cmd) == "ping" ? 0 : id) << text;
        // Asks only that the flag exists and is a boolean, not that it is true, because many rows
        // expect an "/error" reply. contains() has to come first: reply is const, and indexing a
        // const object by a missing key is undefined.
        EXPECT_TRUE(reply.contains("ok") && reply["ok"].is_boolean()) << text;
        const json::json_pointer at(r.pointer);
        // A member whose value is null counts as present. So "xlate", which expects null, still
        // fails if the member is absent altogether. It also guards the lookup on the next line,
        // which needs the path to exist.
        ASSERT_TRUE(reply.contains(at)) << r.pointer << " in " << text;
        // Compares JSON values and not texts, so spacing makes no difference but type does: a row
        // expecting 0 is not met by false or by the string "0x00000000".
        EXPECT_EQ(reply[at], json::parse(r.value)) << r.pointer << " in " << text;
        ++id;
    }
    // Takes the machine's address back out of the server once the rows are done, so that it is not
    // left registered for whatever runs next in this process.
    debug_server_set_cpu(nullptr);
}

// Set by the quit test's client once it has told what the reply was.
std::atomic<bool> s_quit_told{false};

// The last row, "quit", answers its client and then ends the process with status 0.
TEST(DebugEveryCommand, QuitAnswersAndEndsTheProcess)
{
    // The array's size divided by the size of one row gives the number of rows; one less is the
    // index of the last.
    const Row& quit = kRows[sizeof kRows / sizeof kRows[0] - 1];
    // The row is found by its position, so this stops the test if another row has been added at
    // the end. Sending some other command would leave the child polling with nothing to end it.
    ASSERT_STREQ("quit", quit.cmd);
    // Handed to diag_folder_set in the child before the server is started there.
    corvane_test::TempWorkingFolder cwd("corvane_dbg_every_quit");
    // Runs the block in a child process and passes only if it exits with status 0 and its stderr
    // matches the last argument. The block is a macro argument, and braces do not protect commas
    // from the preprocessor: the lists below are fine because they stand inside the parentheses of
    // the thread constructor and of atexit. A new comma outside parentheses would split the
    // argument.
    EXPECT_EXIT(
        {
            diag_folder_set(cwd.path());
            DebugServerOptions options;
            options.port = 0;
            debug_server_init_with(options);
            std::thread client([&] {
                // Sent from a second thread, because this request is answered only while the
                // child's main thread keeps polling. Capturing by reference works although the
                // thread is detached: the main thread never leaves the block, so what it refers to
                // stays alive.
                json request = {{"cmd", quit.cmd}, {"id", 7}, {"token", debug_server_token()}};
                const json reply = json::parse(corvane_test::debug_send_raw(request.dump()), nullptr, false);
                // Goes to stderr because that is the stream the parent matches. The id is looked
                // up only once the reply is known to be an object. Any other reply is printed
                // whole, so the parent's failure message shows what came back. The string made by
                // dump() lives until the end of the statement, so its c_str() is still valid in
                // the call.
                std::fprintf(stderr, "quit replied %s\n",
                             reply.is_object() && reply.value("id", -1) == 7 &&
                                     reply[json::json_pointer(quit.pointer)] == json::parse(quit.value)
                                 ? "as its row says"
                                 : reply.dump().c_str());
                // Has to follow the print: once this is set the exit handler stops waiting and the
                // process may end, and a line not yet written would be lost. It is atomic because
                // the exit handler reads it from another thread.
                s_quit_told.store(true);
            });
            client.detach();
            // quit ends the process from the poll below; its exit waits for the client's line.
            std::atexit([] {
                // Bounds the wait, so a client that never gets its reply cannot hold the child at
                // exit forever. After 30 seconds the process ends without the line and the match
                // on stderr fails. The handler is a plain function pointer and cannot capture
                // anything, which is why the flag lives at namespace scope.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!s_quit_told.load() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
            for (;;) {
                // The loop has no exit of its own; the child ends from inside this call when it
                // carries out "quit". The short sleep after it keeps the loop from using a whole
                // core while the client connects and sends.
                debug_server_poll();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        },
        ::testing::ExitedWithCode(0), "quit replied as its row says");
}

}  // namespace
