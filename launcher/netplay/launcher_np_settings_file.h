// The saved network settings of the netplay pages: the lobby server URL, the preferred advertised
// address and the hosting port, one "key=value" line each, in "saves/netplay/network settings"
// under the working folder.
#pragma once

struct LauncherModel;

inline constexpr const char* kNpNetworkSettingsPath = "saves/netplay/network settings";

// Reads the file into the model when it exists (keys with empty values and other lines are left
// alone); false when there is no readable file.
bool np_network_settings_load(LauncherModel* model);
// Writes the file through a temporary file and a rename, so a failed write keeps the old one;
// false when it could not be written (the screens carry on regardless).
bool np_network_settings_save(const LauncherModel* model);
