// What the frame thread pays for netplay: encoding and decoding a full INPUT bundle, and one
// admitted tick of a two-seat session over loopback UDP (pumps, bundles, confirms, admission).
#include <benchmark/benchmark.h>

#include <string>

#include "netplay/knet/knet_os.h"
#include "netplay/knet/knet_proto.h"
#include "netplay/knet/knet_session.h"
#include "netplay/knet/knet_session_record.h"

namespace {

// Times the input codec on its own, then two complete sessions driven in turn from one thread. The
// codec benchmarks share this helper, which zeroes each frame and gives it consecutive ticks from
// 1000 and eight payload bytes that count on from frame to frame: frame 2 holds 16 to 23. The
// session benchmark gets its inputs from the Seat callbacks instead, and has to bring both
// sessions to the running state before timing starts.
void fill(KNetInputFrame* frames, int count)
{
    for (int i = 0; i < count; ++i) {
        frames[i] = KNetInputFrame{};
        frames[i].tick = uint32_t(1000 + i);
        frames[i].length = 8;
        for (int b = 0; b < 8; ++b)
            frames[i].payload[b] = uint8_t(i * 8 + b);
        frames[i].valid = 1;
    }
}

void BM_EncodeInputBundle(benchmark::State& state)
{
    KNetInputFrame frames[KNET_MAX_INPUT_FRAMES];
    fill(frames, KNET_MAX_INPUT_FRAMES);
    uint8_t buf[KNET_MAX_DATAGRAM];
    for (auto _ : state)
        benchmark::DoNotOptimize(
            knet_proto_encode_input(buf, sizeof buf, KNET_MAGIC, 1, 1, 0, 999, frames, KNET_MAX_INPUT_FRAMES));
}
BENCHMARK(BM_EncodeInputBundle);

void BM_DecodeInputBundle(benchmark::State& state)
{
    KNetInputFrame frames[KNET_MAX_INPUT_FRAMES];
    fill(frames, KNET_MAX_INPUT_FRAMES);
    uint8_t buf[KNET_MAX_DATAGRAM];
    // Encoded once outside the loop, so only decoding is timed.
    const int len = knet_proto_encode_input(buf, sizeof buf, KNET_MAGIC, 1, 1, 0, 999, frames, KNET_MAX_INPUT_FRAMES);
    static KNetMsg msg;
    for (auto _ : state)
        benchmark::DoNotOptimize(knet_proto_decode(buf, size_t(len), KNET_MAGIC, &msg));
}
BENCHMARK(BM_DecodeInputBundle);

// The sessions receive a pointer to their Seat as user data, so the seats must outlive them.
struct Seat {
    uint8_t slot;
    static void sample(uint32_t tick, KNetInputFrame* out, void* user)
    {
        out->length = 4;
        out->payload[0] = uint8_t(tick);
        out->payload[1] = static_cast<Seat*>(user)->slot;
    }
    static void publish(uint32_t, const KNetInputFrame*, uint8_t, void*) {}
};

void BM_LockstepTickOverLoopback(benchmark::State& state)
{
    Seat seats[2] = {{0}, {1}};
    KNetSession* s[2];
    for (int i = 0; i < 2; ++i) {
        KNetSessionConfig cfg{2, uint8_t(i), 2, 3, 1, KNET_MAGIC, 0};
        KNetSessionCallbacks cb{&Seat::sample, &Seat::publish, nullptr, &seats[i], nullptr};
        s[i] = knet_session_create(&cfg, &cb);
    }
    // Port 0 lets the system pick a free port. The host therefore starts first, and its real port
    // is read back from the socket to build the address the second seat joins.
    knet_session_start_lan(s[0], "127.0.0.1:0", "");
    KNetSockAddr host{};
    knet_os_local_addr(s[0]->transport.socket, &host);
    knet_session_start_lan(s[1], "127.0.0.1:0", ("127.0.0.1:" + std::to_string(knet_sockaddr_port(&host))).c_str());
    // Neither seat has a thread of its own here, so both are pumped in turn until they run. The
    // limit of 100,000 rounds at 100 microseconds allows about ten seconds of sleep.
    for (int i = 0; i < 100000 && !(knet_session_is_running(s[0]) && knet_session_is_running(s[1])); ++i) {
        knet_session_pump(s[0]);
        knet_session_pump(s[1]);
        knet_os_sleep_micros(100);
    }
    for (auto _ : state) {
        // Both seats pump and admit as far as they can until the host has admitted one more tick.
        const uint32_t target = knet_session_sim_tick(s[0]) + 1;
        while (knet_session_sim_tick(s[0]) < target)
            for (KNetSession* x : s) {
                knet_session_pump(x);
                // Each seat asks for its own current tick and advances only once that tick is
                // admitted; otherwise it tries again on the next round, after more pumping.
                if (knet_session_try_admit(x, knet_session_sim_tick(x)))
                    knet_session_advance(x);
            }
    }
    state.SetItemsProcessed(state.iterations());
    knet_session_destroy(s[0]);
    knet_session_destroy(s[1]);
}
BENCHMARK(BM_LockstepTickOverLoopback);

}  // namespace
