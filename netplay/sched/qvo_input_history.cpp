/*
 * Keeps a ring of input rows for each seat, where a tick's low bits pick its slot, so a newer tick
 * overwrites the one 128 before it. Confirmed rows come in through put and promote, predicted ones
 * through the two invent functions, and all land in the same slots. A read therefore has to
 * compare the stored tick as well as the valid flag.
 */
#include "netplay/sched/qvo_input_history.h"

#include <cstring>

namespace {

constexpr uint16_t kIdleButtons = 0xFFFF;

bool seat_ok(const QvoInputHistory* h, int seat) { return h && seat >= 0 && seat < h->slots; }

// Ticks 2 and 130 both map to slot 2. The mask works only for a power-of-two window, and callers
// must check the seat first.
QvoInputRow& at(QvoInputHistory* h, int seat, uint32_t tick) { return h->rows[seat][tick & (kQvoIhWindow - 1)]; }

int store_invented(QvoInputHistory* h, int seat, const QvoInputRow& row, QvoInputRow* out)
{
    at(h, seat, row.tick) = row;
    ++h->invented;
    if (out)
        *out = row;
    return 1;
}

}  // namespace

void qvo_ih_reset(QvoInputHistory* h, int slots)
{
    if (!h)
        return;
    std::memset(h, 0, sizeof *h);
    h->slots = slots < 1 ? 1 : slots > kQvoIhSeats ? kQvoIhSeats : slots;
}

int qvo_ih_put(QvoInputHistory* h, int seat, const QvoInputRow* row)
{
    if (!seat_ok(h, seat) || !row || !row->valid)
        return 0;
    QvoInputRow& r = at(h, seat, row->tick);
    r = *row;
    r.valid = 1;
    return 1;
}

int qvo_ih_get(const QvoInputHistory* h, int seat, uint32_t tick, QvoInputRow* out)
{
    if (!seat_ok(h, seat) || !out)
        return 0;
    const QvoInputRow& r = h->rows[seat][tick & (kQvoIhWindow - 1)];
    if (!r.valid || r.tick != tick)
        return 0;
    *out = r;
    return 1;
}

int qvo_ih_invent_hold_last(QvoInputHistory* h, int seat, uint32_t tick, QvoInputRow* out)
{
    if (!seat_ok(h, seat))
        return 0;
    QvoInputRow row{tick, kIdleButtons, 0, 1, 1, 0};
    // Takes the nearest earlier row, which may itself be a prediction. Stopping at back == tick
    // keeps tick - back from wrapping below 0.
    for (uint32_t back = 1; back < kQvoIhWindow && back <= tick; ++back) {
        const QvoInputRow& src = at(h, seat, tick - back);
        if (src.valid && src.tick == tick - back) {
            row.buttons = src.buttons;
            row.stick = src.stick;
            row.analog = src.analog ? 1 : 0;
            break;
        }
    }
    return store_invented(h, seat, row, out);
}

int qvo_ih_invent_idle(QvoInputHistory* h, int seat, uint32_t tick, QvoInputRow* out)
{
    if (!seat_ok(h, seat))
        return 0;
    return store_invented(h, seat, QvoInputRow{tick, kIdleButtons, 0, 1, 1, 0}, out);
}

int qvo_ih_promote(QvoInputHistory* h, int seat, const QvoInputRow* row)
{
    if (!seat_ok(h, seat) || !row || !row->valid)
        return 0;
    // Replaces any prediction in the slot; the fourth field is 0 here and 1 in invented rows.
    at(h, seat, row->tick) = QvoInputRow{row->tick, row->buttons, row->stick, 0, 1, row->analog};
    ++h->promoted;
    return 1;
}
