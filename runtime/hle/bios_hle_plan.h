// Which tiers of the high-level BIOS to turn on: a pure decision over what was asked for and what
// the active BIOS image offers. The shell prints the two notices and passes the first two answers
// to psx_bios_hle_configure.
#pragma once

struct PsxBiosHlePlanIn {
    bool high_level;        // high-level BIOS asked for (PSX_BIOS_HLE over the settings)
    bool keep_intro;        // keep the BIOS intro (PSX_BIOS_HLE_KEEP_INTRO over the settings)
    bool fast_boot;         // the fast-boot setting
    bool has_deliver_event; // the image records an event-delivery return address
    bool has_shell_entry;   // the image records its shell entry
    bool game_configured;   // a game is configured (entry PC not 0)
};

struct PsxBiosHlePlanOut {
    bool kernel_calls;              // turn the kernel-call tier on
    bool boot_skip;                 // turn the boot skip on
    bool kernel_calls_unavailable;  // asked for, but the image has no event-delivery anchor
    bool boot_skip_unavailable;     // wanted, but the image has no shell entry anchor
};

PsxBiosHlePlanOut psx_bios_hle_plan(const PsxBiosHlePlanIn& in);
