// One session of the play path, from the BIOS load to the mounted memory cards: the per-boot reset,
// the console's devices in their fixed order, the renderer backend and scale, the disc and the
// text-image guard, the disc speed, the memory cards and, on the first session of the process, the
// exit handlers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/cdrom_push.h"
#include "app/host_players.h"
#include "host/input_config.h"
#include "config/runtime_config.h"
#include "runtime/sio/memcard.h"

// Sessions of this process: 1 for the first launch, 2 and more for each rematch.
extern int s_emu_session;

// The runtime entry points the sequence calls, in a table so a test can record their order.
struct LaunchOps {
    bool (*validate_bios)(const std::filesystem::path& path);
    void (*memory_init)(const char* bios_path);
    void (*gr_set_backend)(int backend);
    void (*gpu_init)();
    void (*gr_set_scale)(int scale);
    void (*dma_init)();
    void (*mdec_init)();
    void (*timers_init)();
    void (*interrupts_init)();
    void (*sio_init)();
    void (*spu_init)();
    void (*cdrom_init)(const char* disc_path);
    int (*cdrom_has_disc)();
    void (*arm_text_image_guard)(const std::string& exe_path, uint32_t load_address, const std::string& disc_path);
    void (*cdrom_set_speed)(const CdromStartSettings& settings);
    void (*memcard_init_slots)(const char* folder, const MemcardSlotConfig slots[2]);
    void (*install_exit_handlers)();
};

// The runtime's own entry points.
LaunchOps launch_runtime_ops();

// What one session boots.
struct LaunchPlan {
    std::filesystem::path bios_path;
    std::filesystem::path disc_path;  // the effective disc; empty boots the BIOS with an empty drive
    bool game_in_use = false;
    std::string exe_path;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    bool netplay = false;
    CdromStartSettings cdrom;
    std::filesystem::path memcard_dir;
    std::string card_paths[2];
    bool card_enabled[2] = {true, true};
    PortSetting ports[2] = {{"keyboard", CorvaneV4::kPadModeAnalog, kDefaultDeadzone},
                            {"none", CorvaneV4::kPadModeAnalog, kDefaultDeadzone}};
};

// The text of the "Disc Could Not Be Mounted" box for the effective disc.
std::string disc_not_mounted_text(const std::filesystem::path& disc);

// Runs the session's steps in order. Returns 0, or 1 when the run must end (BIOS refused, disc not
// mounted; the cause is reported).
int launch_begin_session(const LaunchPlan& plan, const LaunchOps& ops);
