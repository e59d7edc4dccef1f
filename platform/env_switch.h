// Environment switches: runtime options for developers, environment variables named PSX_...
// Each switch is read once, on first use, and the value is cached for the life of the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace platform {

class EnvSwitch {
public:
    constexpr explicit EnvSwitch(const char* name) : name_(name) {}
    EnvSwitch(const EnvSwitch&) = delete;
    EnvSwitch& operator=(const EnvSwitch&) = delete;

    const char* name() const { return name_; }

    // True when the variable exists (even when empty).
    bool is_set();
    // The cached text; empty when unset.
    const std::string& text();
    // The common rule: unset gives `when_unset`; a value beginning with the digit 0 is off;
    // any other value (the empty one included) is on.
    bool on(bool when_unset = false);
    // The stricter rule of some switches: on only when set to a value that is not empty and does
    // not begin with the digit 0.
    bool on_nonempty();
    // The value as a decimal (or 0x hexadecimal) integer; `fallback` when unset or not a number.
    int64_t number(int64_t fallback);

    // Reads the variable again. Tests use it after changing the environment.
    void reload();

private:
    void load();

    const char* name_;
    std::once_flag once_;
    bool set_ = false;
    std::string text_;
};

}  // namespace platform
