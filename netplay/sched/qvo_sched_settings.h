// The admission scheduler's settings, read from the environment once per process on first use (a
// QVO_ name wins over its PSX_ alias when set and non-empty); the first use logs the choices.
#pragma once

struct QvoSchedSettings {
    bool zero_delay;
    int grace_floor_ms;  // 0 turns the invent grace off
    bool timesync;
    bool auto_delay;
    bool adapt_delay;
    bool gap1_invent;
    int gap1_cap_ms;  // -1: adaptive
    bool cross_os_diag;
};

const QvoSchedSettings& qvo_settings();
