// The command set as the drive's own files run it (cdrom_commands.cpp): a command written to the
// port, the pending second response and the command queued behind an unacknowledged interrupt.
#pragma once

#include <cstdint>

void exec_command(uint8_t opcode);
void process_pending();
void cd_run_queued();
