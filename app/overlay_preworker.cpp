/*
 * A plan copied out of the game configuration is handed to one background thread, which settles
 * the cache folder and the capture file first, because the loader, the command line and the
 * compile set-up all take those paths. Capture, history and the loader follow, then the compile
 * tier and its command, and the code provider comes last. The thread object and the stored
 * exception are file-level state without a lock: the worker writes the exception, and the joiner
 * reads it only after the thread has ended. Start and join must therefore not run at the same
 * time.
 */
#include "app/overlay_preworker.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/overlay_capture_path.h"
#include "app/runtime_files.h"
#include "config/config_hash.h"
#include "config/game_config.h"
#include "platform/env_switch.h"
#include "runtime/overlay/code_provider.h"
#include "runtime/overlay/overlay_autocapture.h"
#include "runtime/overlay/overlay_autocompile.h"
#include "runtime/overlay/overlay_capture.h"
#include "runtime/overlay/overlay_capture_commit.h"
#include "runtime/overlay/overlay_loader.h"
#include "runtime/overlay/overlay_loader_diag.h"
#include "runtime/overlay/overlay_shard.h"

namespace fs = std::filesystem;

namespace {

inline constexpr const char* kCaptureFile = "overlay_captures.json";
inline constexpr const char* kCacheFolder = "cache";

// Joinable from a start until its join, which is how a second start is recognised. A started
// thread has to be joined before the process tears down its statics, since destroying a joinable
// std::thread terminates the program.
std::thread s_worker;
std::exception_ptr s_failure;

// The capture path the capture store accepted.
std::string set_capture_path(const OverlayPreworkerPlan& plan)
{
    std::string path = resolve_overlay_capture_path(plan.project_root, plan.exe_dir, plan.game_id).string();
    if (overlay_capture_set_path(path.c_str()))
        return path;
    // The store can refuse a path that the resolver accepted, so the default file in the state
    // folder gets a second try. If that is refused too, the exception ends the set-up before
    // capture is switched on.
    path = (runtime_folders_for(plan.exe_dir).state_dir / kCaptureFile).string();
    if (overlay_capture_set_path(path.c_str()))
        return path;
    throw std::runtime_error("overlay capture path exceeds runtime limit");
}

void configure_history(const OverlayPreworkerPlan& plan)
{
    std::string persist;
    if (plan.capture_history && !plan.capture_persist_dir.empty()) {
        // An absolute persist folder replaces the project root here, as joining paths does; a
        // relative one lands below it.
        const fs::path folder = plan.project_root / plan.capture_persist_dir;
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            std::fprintf(stderr, "corvane: cannot create overlay capture history %s: %s\n", folder.c_str(),
                         ec.message().c_str());
        else
            persist = folder.string();
    }
    // When the folder could not be created, persist is still empty: history stays on, but the
    // store is given a null folder.
    overlay_capture_configure_history(plan.capture_history ? 1 : 0, persist.empty() ? nullptr : persist.c_str(),
                                      plan.game_id.c_str());
}

// The configured command runs through the shell; the default one is an argument vector.
struct ChosenCommand {
    // At most one of these two is filled. When both are empty there is no command, and autocapture
    // stays off.
    std::string shell_text;
    std::vector<std::string> argv;
    bool empty() const { return shell_text.empty() && argv.empty(); }
};

// The environment wins over the configured command, which wins over the bundled tool chain. The
// tiers do not borrow from each other: with the tcc backend, only the general command configured
// and no tool chain, the result is empty unless the environment supplies one.
ChosenCommand choose_command(const OverlayPreworkerPlan& plan, int backend, bool toolchain, const std::string& capture,
                             const std::string& cache)
{
    const fs::path toolchain_dir = plan.exe_dir / "overlay_toolchain";
    const AutocompileCommandInputs inputs{plan.exe_dir.string(), capture, plan.game_toml.string(), cache};
    ChosenCommand c;
    if (backend == kOverlayBackendTcc) {
        if (plan.has_autocompile_cmd_tcc) {
            c.shell_text = plan.autocompile_cmd_tcc;
        } else if (toolchain) {
            c.argv = build_autocompile_command(inputs, "tcc");
            std::printf("corvane: tcc tier using bundled toolchain (%s)\n", toolchain_dir.c_str());
        } else {
            std::printf("corvane: tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)\n",
                        toolchain_dir.c_str());
        }
    } else if (plan.has_autocompile_cmd) {
        c.shell_text = plan.autocompile_cmd;
    } else if (toolchain) {
        c.argv = build_autocompile_command(inputs, "gcc");
        std::printf("corvane: gcc tier using bundled toolchain (%s) with gcc from PATH\n", toolchain_dir.c_str());
    }
    const std::string overridden = platform::EnvSwitch("PSX_OVERLAY_AUTOCOMPILE_CMD").text();
    if (!overridden.empty()) {
        // Replacing the whole record also drops an argument vector chosen above. The caller tests
        // argv first, so a leftover vector would hide the override.
        c = ChosenCommand{overridden, {}};
        std::printf("corvane: overlay autocompile command overridden by environment\n");
    }
    return c;
}

bool autocompile_switched_off()
{
    return platform::EnvSwitch("PSX_OVERLAY_AUTOCOMPILE_OFF").on_nonempty();
}

}  // namespace

void overlay_preworker_run(const OverlayPreworkerPlan& plan)
{
    const std::string cache = runtime_folder_to_write(runtime_folders_for(plan.exe_dir), kCacheFolder).string();
    const std::string capture = set_capture_path(plan);
    overlay_capture_set_enabled(1);
    std::printf("corvane: additive overlay capture store = %s (+ .d history)\n", capture.c_str());
    configure_history(plan);
    overlay_loader_init(cache.c_str(), plan.game_id.c_str(), plan.config_hash);
    for (uint32_t address : plan.native_block)
        overlay_loader_native_block_add(address);
    if (!plan.native_block.empty())
        std::printf("corvane: overlay native blocklist seeded with %zu entr%s\n", plan.native_block.size(),
                    plan.native_block.size() == 1 ? "y" : "ies");
    // Off until a command is known; only the branch below that configures one turns it on.
    overlay_autocapture_set_enabled(0);

    std::error_code ec;
    // With the error code, a failed lookup counts as no tool chain instead of throwing out of the
    // set-up.
    const bool toolchain = fs::exists(autocompile_toolchain_interpreter(plan.exe_dir.string()), ec);
    // The probe runs only when a general command or the tool chain is there; otherwise
    // availability is 0. A configured tcc command alone does not trigger it.
    const int gcc_available = plan.has_autocompile_cmd || toolchain ? autocompile_toolchain_available() : 0;
    // Null stands for no configured backend. The pointer looks into the plan, and the same name
    // and availability go to the code provider at the end, so both calls decide from equal inputs.
    const char* backend_name = plan.backend.empty() ? nullptr : plan.backend.c_str();
    const int backend = overlay_backend_resolve(backend_name, gcc_available);
    const ChosenCommand command = choose_command(plan, backend, toolchain, capture, cache);
    if (autocompile_switched_off()) {
        std::printf("corvane: overlay autocompile disabled by environment\n");
    } else if (!command.empty()) {
        // The cache paths, the working folder and the command are all set before autocapture goes
        // on.
        autocompile_set_cache_paths(cache.c_str(), capture.c_str());
        const std::string cwd_override = platform::EnvSwitch("PSX_OVERLAY_AUTOCOMPILE_CWD").text();
        const std::string cwd = cwd_override.empty() ? plan.project_root.string() : cwd_override;
        if (!command.argv.empty())
            autocompile_configure_argv(command.argv, cwd.c_str());
        else
            autocompile_configure(command.shell_text.c_str(), cwd.c_str());
        overlay_autocapture_set_enabled(1);
        std::printf("corvane: overlay autocompile enabled (%s); cache=%s; captures=%s\n", overlay_backend_name(backend),
                    cache.c_str(), capture.c_str());
    }
    code_provider_init(backend_name, gcc_available);
}

// The plan owns copies of its strings and its block list, so the worker never reads the
// configuration while the main thread goes on using it.
OverlayPreworkerPlan overlay_preworker_plan(const CorvaneV4::GameConfig& config, const fs::path& exe_dir)
{
    const auto& rc = config.runtime;
    OverlayPreworkerPlan plan;
    plan.exe_dir = exe_dir;
    plan.project_root = config.project_root;
    plan.game_toml = config.config_path;
    plan.game_id = config.id;
    plan.config_hash = overlay_codegen_config_hash(config);
    plan.capture_history = rc.overlay_capture_history;
    plan.capture_persist_dir = rc.overlay_capture_persist_dir;
    plan.backend = rc.overlay_backend;
    plan.native_block = rc.overlay_native_block;
    // A command that is set but empty counts as absent, so the choice falls through to the bundled
    // tool chain.
    plan.has_autocompile_cmd = rc.has_overlay_autocompile_cmd && !rc.overlay_autocompile_cmd.empty();
    plan.autocompile_cmd = rc.overlay_autocompile_cmd;
    plan.has_autocompile_cmd_tcc = rc.has_overlay_autocompile_cmd_tcc && !rc.overlay_autocompile_cmd_tcc.empty();
    plan.autocompile_cmd_tcc = rc.overlay_autocompile_cmd_tcc;
    return plan;
}

void overlay_preworker_start(OverlayPreworkerPlan plan)
{
    // A second start before the join is ignored and its plan is dropped.
    if (s_worker.joinable())
        return;
    s_worker = std::thread([plan = std::move(plan)] {
        try {
            overlay_preworker_run(plan);
        } catch (...) {
            // An exception leaving a thread's function would terminate the process, so it is
            // parked here for the join.
            s_failure = std::current_exception();
        }
    });
}

void overlay_preworker_join(bool rethrow)
{
    // The test makes a join without a start, or a repeated one, do nothing.
    if (s_worker.joinable())
        s_worker.join();
    if (rethrow && s_failure) {
        std::exception_ptr failure = s_failure;
        // Cleared before throwing, so a later join does not report the same failure again. A join
        // without rethrow leaves it stored.
        s_failure = nullptr;
        std::rethrow_exception(failure);
    }
}
