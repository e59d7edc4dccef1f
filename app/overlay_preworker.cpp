#include "app/overlay_preworker.h"

#include <exception>
#include <thread>

#include "config/config_hash.h"
#include "config/game_config.h"
#include "runtime/overlay/overlay_loader.h"
#include "runtime/overlay/overlay_loader_diag.h"

namespace {

std::thread s_worker;
std::exception_ptr s_failure;

void preworker_body(const OverlayPreworkerPlan& plan)
{
    overlay_loader_init(plan.cache_dir.c_str(), plan.game_id.c_str(), plan.config_hash);
    for (uint32_t address : plan.native_block)
        overlay_loader_native_block_add(address);
}

}  // namespace

OverlayPreworkerPlan overlay_preworker_plan(const CorvaneV4::GameConfig& config, const std::filesystem::path& exe_dir)
{
    OverlayPreworkerPlan plan;
    plan.cache_dir = exe_dir / "cache";
    plan.game_id = config.id;
    plan.config_hash = overlay_codegen_config_hash(config);
    plan.native_block = config.runtime.overlay_native_block;
    return plan;
}

void overlay_preworker_start(OverlayPreworkerPlan plan)
{
    if (s_worker.joinable())
        return;
    s_worker = std::thread([plan = std::move(plan)] {
        try {
            preworker_body(plan);
        } catch (...) {
            s_failure = std::current_exception();
        }
    });
}

void overlay_preworker_join(bool rethrow)
{
    if (s_worker.joinable())
        s_worker.join();
    if (rethrow && s_failure) {
        std::exception_ptr failure = s_failure;
        s_failure = nullptr;
        std::rethrow_exception(failure);
    }
}
