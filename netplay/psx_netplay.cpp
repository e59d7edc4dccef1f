#include "netplay/psx_netplay.h"

int psx_netplay_active() { return 0; }
void psx_netplay_pump() {}
int psx_selfcheck_enabled() { return 0; }
