/*
 * Filters RAM reads by offset range and frame number into a fixed array, which setting the range
 * or the frame restarts from empty, so records must be taken before arming again.
 */
#include "runtime/core/ram_read_watch.h"

#include "runtime/core/bus_observers.h"
#include "runtime/core/psx_clock.h"
#include "runtime/core/debug_words.h"

int32_t g_ram_read_watch_active = 0;

namespace {

uint32_t s_rwatch_lo = 0, s_rwatch_hi = 0;
int64_t s_rec_frame = -1;
RamAccessRecord s_rec_buf[kRamReadRecordCap];
uint32_t s_rec_count = 0;
uint64_t s_rec_overflow = 0;

}  // namespace

void debug_server_trace_ram_read_watch(uint32_t offset, uint32_t value)
{
    // Both bounds start at 0, so no offset passes until a range is set. The sign test comes before
    // the cast, which would turn -1 into a huge frame number.
    if (offset < s_rwatch_lo || offset >= s_rwatch_hi || s_rec_frame < 0 || s_frame_count != uint64_t(s_rec_frame))
        return;
    if (s_rec_count >= uint32_t(kRamReadRecordCap)) {
        ++s_rec_overflow;
        return;
    }
    s_rec_buf[s_rec_count++] = {kRamAccessRead, offset, value, 0, 0, psx_get_cycle_count()};
}

void debug_server_set_ram_read_watch(int32_t active)
{
    g_ram_read_watch_active = active;
    memory_set_observer(kBusObserveReadWatch, active != 0);
}

void debug_server_set_ram_read_range(uint32_t lo, uint32_t hi, int64_t frame)
{
    s_rwatch_lo = lo;
    s_rwatch_hi = hi;
    s_rec_frame = frame;
    s_rec_count = 0;
    s_rec_overflow = 0;
}

void debug_server_arm_record_frame(int64_t frame)
{
    s_rec_frame = frame < 0 ? -1 : frame;
    s_rec_count = 0;
    s_rec_overflow = 0;
}

int64_t debug_server_record_frame_target() { return s_rec_frame; }

const RamAccessRecord* debug_server_ram_reads(uint32_t* count, uint64_t* overflow)
{
    if (count != nullptr)
        *count = s_rec_count;
    if (overflow != nullptr)
        *overflow = s_rec_overflow;
    // The caller gets the live array, not a copy; only its first count entries belong to the
    // current recording.
    return s_rec_buf;
}
