// One frame of the open runtime settings menu over a 640x480 game picture, inside a section of
// this program's items (labels, values, help line and a status word).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "host/menus/keel_runtime_settings.h"
#include "host/menus/keel_runtime_ui_render.h"

namespace {

int get_value(void*, const KeelRuntimeUiItem*, int* out)
{
    *out = 1;
    return 1;
}

void BM_RenderMenu640x480(benchmark::State& state)
{
    KeelRuntimeUiStandardConfig cfg{};
    cfg.title = "Runtime settings";
    cfg.subtitle = "Paused - live settings and session tools";
    cfg.get_value = get_value;
    cfg.system_id = "psx";
    cfg.capabilities = 0x1FFFF;
    KeelRuntimeUi* ui = keel_runtime_ui_create_standard(&cfg);
    keel_runtime_ui_open(ui);
    keel_runtime_ui_enter_section(ui, 1);
    std::vector<uint32_t> picture(640 * 480, 0xFF336699u);
    std::vector<uint32_t> image(picture.size());
    for (auto _ : state) {
        image = picture;
        ui->status_timer = kKeelRuntimeUiStatusFrames;
        std::snprintf(ui->status, sizeof ui->status, "Saved");
        keel_runtime_ui_render_argb8888(ui, image.data(), 640, 480, 640 * 4);
        benchmark::DoNotOptimize(image.data());
    }
    keel_runtime_ui_destroy(ui);
}
BENCHMARK(BM_RenderMenu640x480);

}  // namespace
