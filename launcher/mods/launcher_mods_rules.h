// The rules of the mods pages that need no window: the provider's error line, the search of
// packages and features (letter case ignored), the order of the feature list, enabling or
// disabling every feature with roll-back, and the clamping and step grid of integer options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "launcher/mods/keel_launcher_mods.h"

struct LauncherModel;

struct ModFeatureItem {
    int32_t index;  // the provider's index of the feature
    KeelLauncherCModFeature feature;
};

// The provider offers features: all five feature operations are present.
bool mod_provider_has_features(const KeelLauncherCModProvider* mods);
// Some feature of the provider is enabled and adds live camera input.
bool mod_camera_feature_enabled(const KeelLauncherCModProvider* mods);
// `mod_status` = the provider's error text, or "The mod operation failed." when it has none.
void mod_note_error(LauncherModel* model);

// An empty search matches; otherwise the search text occurs in the package's name, id, author or
// description, letter case ignored.
bool mod_text_matches(const char* search, const KeelLauncherCModPackage& package);
// The same over a feature's name, id, group, author, description, package name, package id and diagnostic.
bool mod_feature_matches(const char* search, const KeelLauncherCModFeature& feature);
// Group, then feature name, then package id, then feature id, byte-wise ascending (ungrouped first).
bool mod_feature_less(const ModFeatureItem& a, const ModFeatureItem& b);
// The features listed on the features page: readable, not hidden while disabled, matching the
// search; sorted stably.
void mod_collect_features(const LauncherModel* model, std::vector<ModFeatureItem>* items);
// Switches every feature to `enable`; on the first refusal every feature switched so far is put
// back, newest first, and `mod_status` keeps the provider's reason.
void set_all_mod_features(LauncherModel* model, bool enable);

// An integer option's text as a number; anything that is not wholly a base-10 integer gives `min`.
int64_t mod_integer_parse(const char* text, int64_t min);
// Into [min, max], the upper bound first (so min wins when min > max).
int64_t mod_integer_clamp(int64_t value, int64_t min, int64_t max);
// The step of the -/+ buttons: the option's, or 1 when it is 0 or negative.
int64_t mod_integer_step(int64_t step);
// The value an edit commits: clamped, then snapped down to the step grid counted from min.
int64_t mod_integer_commit(int64_t value, int64_t min, int64_t max, int64_t step);
