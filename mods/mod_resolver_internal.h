// The resolver's passes after the package checks: patch expansion into writes, and the merging and
// conflict checks of plug-ins, writes and overlays.
#pragma once

#include <string>

#include "mods/mod_package.h"
#include "mods/mod_resolution.h"

namespace CorvaneV4::resolver {

// Appends at most one write for the patch (or an error sentence) to the plan.
void expand_patch(const ModPackage& package, const ModSelection& selection, const ModPatch& patch, ModResolution& plan);

// Drops repeated plug-ins; the same id from another owner is a conflict.
void merge_plugins(ModResolution& plan);
// Keeps each write that agrees with every write kept before it.
void accept_writes(ModResolution& plan);
// Keeps each overlay that agrees with every kept write and overlay.
void accept_overlays(ModResolution& plan);

// "<target>:0x<a>-0x<a+1>": the one-byte range where two entries disagree.
std::string overlap_resource(ModPatchTarget target, uint64_t address);

}  // namespace CorvaneV4::resolver
