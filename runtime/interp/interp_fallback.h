// Makes the interpreter's entry (dirty_ram_dispatch) the dispatch loop's fallback for code without a
// generated function (g_psx_dispatch_fallback). Whatever brings up a machine that runs guest code
// calls it, before the first dispatch.
#pragma once

void interp_install_dispatch_fallback();
