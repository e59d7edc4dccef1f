// Rumble forwarding for host players 1 and 2: the motor values the game sent to each console port
// drive the player's gamepad. Main thread only.
#pragma once

// Once per vblank.
void update_controller_rumble();
