// The canonical text of a mod plan: one line per fact the plan applies, so that two plans with the
// same SHA-256 of it apply the same mods to the same disc.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "mods/mod_resolution.h"
#include "mods/mod_values.h"

namespace CorvaneV4 {

std::string canonical_resolution(const std::vector<const ModPackage*>& packages,
                                 const std::map<std::string, ModSelection>& selections,
                                 const std::vector<ModResolution::Write>& writes,
                                 const std::vector<ModResolution::Overlay>& overlays,
                                 const std::vector<ModResolution::DerivedDisc>& derived_discs,
                                 const std::vector<ModResolution::Plugin>& plugins,
                                 const std::vector<ModResolution::Resource>& resources, const std::string& disc_sha256);

}  // namespace CorvaneV4
