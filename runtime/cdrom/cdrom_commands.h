// The drive's command set as the start-up configures it.
#pragma once

// The region of the mounted disc as disc identity names it ("NTSC-U", "NTSC-J", "PAL"; anything
// else is unknown). It picks the licence letters of GetID; the start-up sets it after mounting.
void cdrom_set_disc_region(const char* region);
