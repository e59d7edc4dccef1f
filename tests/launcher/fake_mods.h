// A mod provider for the launcher's mods screens, standing in for the mod subsystem: features,
// packages and options from plain fields; enabling can be made to refuse at a chosen call.
#pragma once

#include <string>
#include <vector>

#include "launcher/mods/keel_launcher_mods.h"
#include "launcher/model/launcher_model.h"

namespace launcher_test {

// Builds a feature record with all other fields zero. The strings are copied into the record's
// fixed arrays, with each array's size passed along.
inline KeelLauncherCModFeature feature(const char* package, const char* id, const char* name, const char* group,
                                       bool enabled = false)
{
    KeelLauncherCModFeature f{};
    launcher_copy_text(f.package_id, sizeof f.package_id, package);
    launcher_copy_text(f.id, sizeof f.id, id);
    launcher_copy_text(f.name, sizeof f.name, name);
    launcher_copy_text(f.group, sizeof f.group, group);
    f.enabled = enabled ? 1 : 0;
    return f;
}

// Holds the provider record together with the data behind it. The callbacks read the fields at
// call time, so a test may change them after handing out the provider. user_data points at this
// very object: a copy's callbacks would still answer from the original, and the fake must outlive
// its users.
struct FakeMods {
    KeelLauncherCModProvider p{};
    std::vector<KeelLauncherCModFeature> features;
    std::vector<KeelLauncherCModPackage> packages;
    std::vector<KeelLauncherCModOption> options;  // every package's and feature's options
    std::vector<std::string> calls;  // "+id" enabled, "-id" disabled
    int refuse_call = -1;            // the call (counted from 0) that fails
    std::string error;

    static FakeMods& of(void* u) { return *static_cast<FakeMods*>(u); }

    FakeMods()
    {
        p.user_data = this;
        p.feature_count = [](void* u) { return int(of(u).features.size()); };
        p.feature_get = [](void* u, int i, KeelLauncherCModFeature* out) {
            if (i < 0 || size_t(i) >= of(u).features.size())
                return 0;
            *out = of(u).features[size_t(i)];
            return 1;
        };
        // The package and feature ids are ignored, so every feature shows the same option list;
        // option_get does likewise for packages.
        p.feature_option_get = [](void* u, const char*, const char*, int i, KeelLauncherCModOption* out) {
            if (i < 0 || size_t(i) >= of(u).options.size())
                return 0;
            *out = of(u).options[size_t(i)];
            return 1;
        };
        // Accepts any value without storing it, so the options keep what the test put in them.
        p.feature_set_option = [](void*, const char*, const char*, const char*, const char*) { return 1; };
        p.feature_enable = [](void* u, const char*, const char* id, int on) {
            FakeMods& f = of(u);
            // Compared before the call is logged, so refuse_call = 1 fails the second call. The
            // default -1 never equals a size.
            const bool refused = int(f.calls.size()) == f.refuse_call;
            // Refused calls are logged too, so the log shows attempts and not just successes.
            f.calls.push_back(std::string(on ? "+" : "-") + id);
            if (refused)
                return 0;
            // Matching is by id alone: features sharing an id in different packages switch
            // together.
            for (KeelLauncherCModFeature& x : f.features)
                if (std::string(x.id) == id)
                    x.enabled = unsigned(on);
            return 1;
        };
        // The pointer is into the string itself and holds only until error is changed or the fake
        // is gone.
        p.error = [](void* u) { return of(u).error.c_str(); };
        p.package_count = [](void* u) { return int(of(u).packages.size()); };
        p.package_get = [](void* u, int i, KeelLauncherCModPackage* out) {
            if (i < 0 || size_t(i) >= of(u).packages.size())
                return 0;
            *out = of(u).packages[size_t(i)];
            return 1;
        };
        p.option_get = [](void* u, const char*, int i, KeelLauncherCModOption* out) {
            if (i < 0 || size_t(i) >= of(u).options.size())
                return 0;
            *out = of(u).options[size_t(i)];
            return 1;
        };
    }
};

}  // namespace launcher_test
