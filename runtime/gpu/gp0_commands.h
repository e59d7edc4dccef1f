// GP0 packet execution (gp0_commands.cpp): the ports hand it each complete packet.
#pragma once

// Runs the complete packet in gp0_cmd_buf.
void gp0_execute_command();
