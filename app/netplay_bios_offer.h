// This machine's BIOS offer to a netplay lobby: whether it can run the program's own image and a
// retail SCPH-1001 dump, and which it prefers. Installed into the netplay adapter at start-up.
#pragma once

// Works the offer out afresh and stores it with the lobby client. `bios_path`: the BIOS the player
// chose (null or empty: the remembered one).
void yx_np_refresh_bios_offer_rule(const char* bios_path);

// Gives the netplay adapter the shell's rules: the BIOS offer and the forced digital pads.
void netplay_adapter_install();
