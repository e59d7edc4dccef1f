// The host's netplay callback record as the page and the room use it: whether netplay is offered,
// the host's last error turned into the status line, and a launch the host prepared turned into the
// launcher's exit with play.
#pragma once

#include "launcher/keel_launcher_records.h"

struct LauncherModel;

// The callback record when netplay is offered, else null.
const KeelLauncherCNetplayCallbacks* np_record(const LauncherModel* model);
// Turns the host's last error code into the status line and clears it on the host.
void np_ingest_last_error(LauncherModel* model, const KeelLauncherCNetplayCallbacks* np);
// Copies a prepared launch into the settings and ends the run with play; a failed netplay mod
// commit keeps the launch pending and says why.
void np_try_launch(LauncherModel* model);
// The per-frame host work of the page and the room: the host's pump, its errors, a prepared launch.
void np_record_pump(LauncherModel* model, const KeelLauncherCNetplayCallbacks* np);
