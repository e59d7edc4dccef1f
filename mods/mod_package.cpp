/*
 * Looks up features and options by linear scan; returned pointers refer into the package itself,
 * and null means no match.
 */
#include "mods/mod_package.h"

namespace CorvaneV4 {

const ModFeature* find_feature(const ModPackage& package, const std::string& feature)
{
    for (const ModFeature& f : package.features)
        if (f.id == feature)
            return &f;
    return nullptr;
}

const ModOption* find_option(const ModPackage& package, const std::string& feature, const std::string& option)
{
    for (const ModOption& o : package.options)
        if (o.feature == feature && o.id == option)
            return &o;
    return nullptr;
}

bool is_legacy_package(const ModPackage& package)
{
    // The size test comes first because front() on an empty list is undefined.
    return package.features.size() == 1 && package.features.front().legacy;
}

}  // namespace CorvaneV4
