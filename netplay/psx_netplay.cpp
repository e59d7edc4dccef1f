/*
 * Does no netplay work: pumping returns at once, self-check reads 0.
 */
#include "netplay/psx_netplay.h"

void psx_netplay_pump() {}
int psx_selfcheck_enabled() { return 0; }
