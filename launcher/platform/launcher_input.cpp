/*
 * Keeps a fixed table of open gamepads in step with what SDL reports and answers questions about
 * them by instance id. Each poll walks SDL's device list, fills one record per pad, opens pads it
 * has not met, and then closes the table entries that got no record. The rest and button queries
 * look only in that table, so they know a pad only after a poll has opened it.
 */
#include "launcher/platform/launcher_input.h"

#include <algorithm>
#include <cstring>

#include "launcher/model/launcher_model_record.h"
#include "platform/sdl_shim.h"

namespace {

struct OpenPad {
    uint32_t id;
    platform::SdlGamepad* pad;  // null: the slot is free
    int gyro_on;
};

constexpr int kGyroAxes = 3;
constexpr int kGyroZ = 2;

// Shared by the poll and the queries. A null pad alone marks a slot as free; the id of a free slot
// means nothing.
OpenPad s_open[kLauncherOpenPads];

OpenPad* slot_of(uint32_t id)
{
    for (OpenPad& s : s_open)
        if (s.pad != nullptr && s.id == id)
            return &s;
    return nullptr;
}

void close_slot(OpenPad* s)
{
    if (s->gyro_on)
        platform::sdl_gamepad_set_gyro(s->pad, false);
    platform::sdl_close_gamepad(s->pad);
    *s = OpenPad{};
}

// The slot of a reported pad, opening it in the first free slot when it is new; null when every
// slot is taken or SDL cannot open it (then it is tried again on the next poll).
OpenPad* open_slot(uint32_t id, int index, bool want_gyro)
{
    if (OpenPad* s = slot_of(id))
        return s;
    for (OpenPad& s : s_open) {
        if (s.pad != nullptr)
            continue;
        s.id = id;
        s.pad = platform::sdl_open_gamepad(index);
        // The slot stays free here although its id is already written, because slot_of skips slots
        // with a null pad.
        if (s.pad == nullptr)
            return nullptr;
        if (want_gyro && platform::sdl_gamepad_has_gyro(s.pad) && platform::sdl_gamepad_set_gyro(s.pad, true))
            s.gyro_on = 1;
        return &s;
    }
    return nullptr;
}

void update_gyro(OpenPad* s, LauncherPadInfo* rec, bool want_gyro)
{
    if (!want_gyro) {
        if (s->gyro_on)
            platform::sdl_gamepad_set_gyro(s->pad, false);
        s->gyro_on = 0;
        return;
    }
    // Switching on is tried at each poll until it succeeds. When it fails, or the read does,
    // gyro_valid keeps the 0 that the poll's memset gave it.
    if (!s->gyro_on && platform::sdl_gamepad_has_gyro(s->pad) && platform::sdl_gamepad_set_gyro(s->pad, true))
        s->gyro_on = 1;
    float v[kGyroAxes] = {};
    if (s->gyro_on && platform::sdl_gamepad_read_gyro(s->pad, v)) {
        rec->gyro_valid = 1;
        rec->gyro_z = v[kGyroZ];
    }
}

}  // namespace

int launcher_input_poll(LauncherPadInfo* records, int capacity, int want_gyro)
{
    // This return comes before the closing sweep, so a call without records leaves the open pads
    // as they are.
    if (records == nullptr || capacity < 1)
        return 0;
    capacity = std::min(capacity, kLauncherOpenPads);
    std::memset(records, 0, sizeof(LauncherPadInfo) * size_t(capacity));
    int count = 0;
    // SDL2 lists joysticks by device index; the pads among them are keyed by their instance id.
    const int devices = platform::sdl_joystick_count();
    for (int index = 0; index < devices && count < capacity; ++index) {
        if (!platform::sdl_joystick_is_gamepad(index))
            continue;
        LauncherPadInfo* rec = &records[count++];
        // The device index can shift when pads come or go, so it is used only within this pass;
        // the instance id is what ties a pad to its slot.
        const uint32_t id = uint32_t(platform::sdl_joystick_instance_id(index));
        rec->instance_id = int32_t(id);
        const char* name = platform::sdl_joystick_gamepad_name(index);
        launcher_copy_text(rec->name, sizeof rec->name, name != nullptr ? name : "Gamepad");
        platform::sdl_joystick_guid_text(index, rec->guid, int(sizeof rec->guid));
        if (OpenPad* s = open_slot(id, index, want_gyro != 0))
            update_gyro(s, rec, want_gyro != 0);
    }
    // The sweep runs after the records are complete, since a missing record is what closes a pad.
    // That includes a connected pad beyond the capacity, and a slot freed here can serve a new pad
    // from the next poll on.
    for (OpenPad& s : s_open) {
        if (s.pad == nullptr)
            continue;
        const bool reported = std::any_of(records, records + count,
                                          [&](const LauncherPadInfo& r) { return uint32_t(r.instance_id) == s.id; });
        if (!reported)
            close_slot(&s);
    }
    return count;
}

int launcher_input_gamepad_at_rest(uint32_t id)
{
    OpenPad* s = slot_of(id);
    if (s == nullptr)
        return 1;
    if (launcher_input_gamepad_button_mask(id) != 0)
        return 0;
    for (int axis = 0; axis < platform::kSdlGamepadAxes; ++axis) {
        const int v = platform::sdl_gamepad_axis(s->pad, axis);
        // Both ends count as deflected: 8000 and -8000 do, 7999 does not.
        if (v >= kLauncherPadRestLimit || v <= -kLauncherPadRestLimit)
            return 0;
    }
    return 1;
}

uint32_t launcher_input_gamepad_button_mask(uint32_t id)
{
    OpenPad* s = slot_of(id);
    if (s == nullptr)
        return 0;
    uint32_t mask = 0;
    for (int b = 0; b < platform::kSdlGamepadButtons; ++b)
        if (platform::sdl_gamepad_button(s->pad, b))
            mask |= 1u << b;
    return mask;
}

void launcher_input_shutdown()
{
    for (OpenPad& s : s_open)
        if (s.pad != nullptr)
            close_slot(&s);
}
