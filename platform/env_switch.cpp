/*
 * Looks an environment variable up under a once flag and answers later questions from the cached
 * text. The queries here all pass through is_set(), so whichever runs first does the lookup.
 */
#include "platform/env_switch.h"

#include <cerrno>
#include <cstdlib>

namespace platform {

void EnvSwitch::load()
{
    const char* value = std::getenv(name_);
    set_ = value != nullptr;
    text_ = value ? value : "";
}

bool EnvSwitch::is_set()
{
    std::call_once(once_, [this] { load(); });
    return set_;
}

const std::string& EnvSwitch::text()
{
    is_set();
    return text_;
}

bool EnvSwitch::on(bool when_unset)
{
    if (!is_set())
        return when_unset;
    return text_.empty() || text_[0] != '0';
}

bool EnvSwitch::on_nonempty() { return is_set() && !text_.empty() && text_[0] != '0'; }

int64_t EnvSwitch::number(int64_t fallback)
{
    if (!is_set() || text_.empty())
        return fallback;
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose the radix: "0x10" gives 16, and "010", taken as octal, gives
    // 8.
    const long long value = std::strtoll(text_.c_str(), &end, 0);
    if (errno != 0 || end == text_.c_str() || *end != '\0')
        return fallback;
    return value;
}

void EnvSwitch::reload()
{
    // Uses up the once flag first; otherwise a later first query would run load() again.
    is_set();
    load();
}

}  // namespace platform
