/*
 * Ends a run in two layers: an ordered teardown of the runtime, and an exit path that reports how
 * guest code ended before it calls that teardown. The steps reach shutdown_runtime_with as a table
 * of function pointers, so the order stays in one place whoever supplies the steps. run_exit_path
 * reads its diagnostics while the runtime is still up, then takes down the runtime, the renderers
 * and the host in that order.
 */
#include "app/shutdown.h"

#include <cstdio>
#include <cstdlib>

#include "app/exit_trace.h"
#include "app/host_setup.h"
#include "host/audio_pump.h"
#include "host/controllers.h"
#include "host/host_settings.h"
#include "netplay/psx_netplay.h"
#include "platform/log.h"
#include "runtime/diag/debug_server.h"
#include "runtime/gpu/opengl/gl_renderer.h"
#include "runtime/gpu/vulkan/vk_renderer.h"
#include "runtime/interp/interp_state.h"
#include "runtime/interp/precise_slice.h"
#include "runtime/overlay/overlay_autocapture.h"
#include "runtime/overlay/overlay_autocompile.h"
#include "runtime/overlay/overlay_capture.h"
#include "runtime/overlay/overlay_loader_diag.h"
#include "runtime/savestate/savestate.h"
#include "runtime/sio/memcard.h"

namespace {

inline constexpr size_t kStopMessageSize = 256;
// The fingerprint log's records, written beside the exit trace when the log is on.
inline constexpr const char* kOverlayFpFile = "overlay_fp.json";

// Only the first character counts: unset, empty, "0" and "01" mean no, while "1" and even "no"
// mean yes.
bool exit_halt_requested()
{
    const char* v = std::getenv("PSX_EXIT_HALT");
    return v != nullptr && v[0] != '\0' && v[0] != '0';
}

// The compile run and both capture writers end before the final capture is written, so that file
// holds the last evidence and nothing writes after it.
void shutdown_overlay_cache()
{
    autocompile_shutdown();
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    overlay_capture_write_json();
    if (overlay_fp_enabled() != 0)
        overlay_loader_write_fp_file(kOverlayFpFile);
}

}  // namespace

void release_host_players()
{
    for (PlayerInput& p : host_players()) {
        if (p.gamepad != nullptr) {
            // Motors still running are stopped first, because the handle cannot be used once the
            // gamepad is closed.
            if (p.rumble_small != 0 || p.rumble_large != 0)
                platform::sdl_rumble_gamepad(p.gamepad, 0, 0, 0);
            platform::sdl_close_gamepad(p.gamepad);
        }
        // The reset runs for players without a gamepad too, and the null handle makes a second
        // call skip the close.
        p.gamepad = nullptr;
        p.joystick_id = -1;
        p.rumble_small = 0;
        p.rumble_large = 0;
    }
}

ShutdownOps shutdown_runtime_ops()
{
    // Filled by position: the entries must follow the field order of ShutdownOps, and since they
    // share one type a swapped pair would still compile.
    return ShutdownOps{psx_netplay_shutdown, memcard_flush_all, shutdown_overlay_cache, sdl_audio_shutdown,
                       release_host_players, debug_server_shutdown};
}

void shutdown_runtime_with(const ShutdownOps& ops)
{
    ops.netplay_shutdown();
    // The rewind shutdown is called directly, so it runs even when a test passes its own table.
    psx_rewind_shutdown();
    ops.memcard_flush_all();
    ops.overlay_shutdown();
    ops.audio_shutdown();
    ops.release_players();
    ops.debug_server_shutdown();
}

void shutdown_runtime()
{
    shutdown_runtime_with(shutdown_runtime_ops());
}

int run_exit_path(const CPUState& cpu)
{
    // The trace is written first, so it exists before either halt below can be reached.
    write_exit_trace(kExitTraceFile, cpu);
    if (exit_halt_requested())
        psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit — inspect live)");
    const InterpDiag interp = interp_diag();
    // Guest code that the interpreter could not go on with has not completed: say where and why.
    if (dirty_ram_run_ended_on_stop()) {
        static char message[kStopMessageSize];
        // snprintf cuts the text at 255 characters plus the terminator, and a null reason becomes
        // an empty string because %s needs a valid pointer.
        std::snprintf(message, sizeof message, "the interpreter stopped at PC=0x%08X on the word 0x%08X (%s)",
                      interp.last_unsupported_pc, interp.last_unsupported_insn,
                      interp.last_unsupported_reason != nullptr ? interp.last_unsupported_reason : "");
        psx_fatal_halt(message);
    }
    platform::log_progress_as("corvane runtime: ", "execution completed, PC=0x%08X", cpu.pc);
    const PreciseSliceDiag slice = psx_precise_slice_diag();
    platform::log_progress_as("corvane runtime: ",
                              "[slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu exit_pc=0x%08X "
                              "reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u",
                              (unsigned long long)slice.fired, (unsigned long long)slice.irq_taken,
                              (unsigned long long)interp.insns_run, slice.exit_pc, slice.exit_reason, slice.exit_iter,
                              slice.exit_dispatchable, slice.exit_dirty, slice.exit_in_text, slice.exit_want);
    shutdown_runtime();
    // The GPU presenter goes before the window it presents on.
    if (host_settings().gl_active)
        gl_renderer_shutdown();
    host_settings_edit().gl_active = false;
    if (host_settings().vk_active)
        vk_renderer_shutdown();
    host_settings_edit().vk_active = false;
    host_teardown();
    return 0;
}
