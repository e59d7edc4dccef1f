// Version order and version ranges of mod packages and their dependencies.
#pragma once

#include <string>

namespace CorvaneV4 {

// Negative, zero or positive as `a` orders before, with or after `b`. Valid versions compare by
// number, a prerelease before its release and prereleases as whole byte strings (rc.10 before rc.9);
// when either text is not a version the two texts compare byte by byte.
int compare_semver(const std::string& a, const std::string& b);

// One comparator: "", "*", ">=", "<=", ">", "<", "^" (same major, at least the base) or an exact text.
bool version_satisfies(const std::string& version, const std::string& range);

}  // namespace CorvaneV4
