// The launcher model's start and end: the model built for one run from the host's records (the
// console row, the settings brought into what the host offers, the disc, the cards and the BIOS
// checked), and the edited settings handed back.
#pragma once

#include "launcher/keel_launcher_records.h"
#include "launcher/model/launcher_model_record.h"

// Builds the model for one run from the records (each may be null).
void launcher_model_init(LauncherModel* model, const KeelLauncherCSettings* settings,
                         const KeelLauncherCGameInfo* game_info, const char* rom_path);
// Copies the edited settings whole into `settings` (nothing when it is null).
void launcher_model_commit(const LauncherModel* model, KeelLauncherCSettings* settings);
