// The launcher's mod provider: the one static table through which the launcher's mod pages list and
// change the mod store and the pending plan. Main thread only.
#pragma once

#include "launcher/mods/keel_launcher_mods.h"

namespace CorvaneV4 {

const KeelLauncherCModProvider* mod_runtime_launcher_provider();

}  // namespace CorvaneV4
