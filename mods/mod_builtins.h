// The program's own plug-ins: "psx.fast-loading", "psx.cd-speed", "psx.pgxp" and "psx.bezel". They
// register themselves before main and do their work in their activation callback, reading their
// package's options (or the running plug-in's resource) and applying them through the mod setters
// and the coprocessor and GPU services.
#pragma once

extern "C" {
void psx_register_builtin_speed_plugins(void);
void psx_register_builtin_pgxp_plugin(void);
void psx_register_builtin_bezel_plugin(void);

void builtin_fast_loading_activate(void);
void builtin_cd_speed_activate(void);
void builtin_pgxp_activate(void);
void builtin_bezel_activate(void);
}
