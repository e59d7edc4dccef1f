/*
 * Orders two version texts and tests a version against a range of one comparator. Both texts go
 * through parse_semver; if either is invalid, the order falls back to plain bytes, so bad input
 * gets a result too. version_satisfies builds its ordered comparisons on compare_semver.
 */
#include "mods/mod_versions.h"

#include <climits>
#include <cstring>

#include "mods/mod_values.h"

namespace CorvaneV4 {

namespace {

int compare_bytes(const std::string& a, const std::string& b)
{
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    const int c = std::memcmp(a.data(), b.data(), common);
    if (c != 0)
        return c < 0 ? -1 : 1;
    // The texts are equal up to the shorter one's end, so the longer orders after; clamping keeps
    // the sign when the difference is cut to int.
    const long long difference = static_cast<long long>(a.size()) - static_cast<long long>(b.size());
    if (difference > INT_MAX)
        return INT_MAX;
    if (difference < INT_MIN)
        return INT_MIN;
    return int(difference);
}

int compare_numbers(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

int compare_semver(const std::string& a, const std::string& b)
{
    const SemanticVersion va = parse_semver(a);
    const SemanticVersion vb = parse_semver(b);
    if (!va.valid || !vb.valid)
        return compare_bytes(a, b);
    if (int c = compare_numbers(va.major, vb.major))
        return c;
    if (int c = compare_numbers(va.minor, vb.minor))
        return c;
    if (int c = compare_numbers(va.patch, vb.patch))
        return c;
    if (va.prerelease.empty() != vb.prerelease.empty())
        return va.prerelease.empty() ? 1 : -1;
    return compare_bytes(va.prerelease, vb.prerelease);
}

bool version_satisfies(const std::string& version, const std::string& range)
{
    if (range.empty() || range == "*")
        return true;
    // The two-character forms come first: otherwise ">=1.0.0" would be taken as ">" with the base
    // "=1.0.0".
    if (starts_with(range, ">="))
        return compare_semver(version, range.substr(2)) >= 0;
    if (starts_with(range, "<="))
        return compare_semver(version, range.substr(2)) <= 0;
    if (starts_with(range, ">"))
        return compare_semver(version, range.substr(1)) > 0;
    if (starts_with(range, "<"))
        return compare_semver(version, range.substr(1)) < 0;
    if (starts_with(range, "^")) {
        const std::string base = range.substr(1);
        const SemanticVersion vb = parse_semver(base);
        const SemanticVersion vv = parse_semver(version);
        // Both must be valid, which rules out the byte order here. "^1.2.0" takes 1.9.0 and
        // refuses 1.1.9 and 2.0.0.
        return vb.valid && vv.valid && vb.major == vv.major && compare_semver(version, base) >= 0;
    }
    return version == range;
}

}  // namespace CorvaneV4
