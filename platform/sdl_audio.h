// The audio layer of the host: one playback device on SDL2's default output, in the shape the
// host reads the same under SDL2 or SDL3. A device opened with a callback is fed from SDL's audio
// thread in buffers of one fixed length; one opened without a callback takes queued frames.
// All calls are no-ops or failure results while no device is open.
#pragma once

#include <cstdint>

// Fill callback: writes `bytes` bytes of frames into `buffer` (on the audio thread).
using PsxAudioCallback = void (*)(void* userdata, uint8_t* buffer, int bytes);

// Signed 16-bit little-endian samples.
inline constexpr int32_t kPsxAudioS16LE = 0x8010;

struct PsxAudioSpec {
    int32_t freq;
    int32_t format;
    uint8_t channels;
    PsxAudioCallback callback;   // null: the queue path
    void* userdata;
};

// Starts SDL's audio subsystem; false when no audio driver works.
bool psx_sdl_audio_init();
// Opens the default playback device, paused. Returns its id (0 on failure, when want is null or a
// device is already open); `have` repeats the format, with callback and userdata cleared.
uint32_t psx_sdl_audio_open(const PsxAudioSpec* want, PsxAudioSpec* have);
int psx_sdl_audio_resume(uint32_t device);
void psx_sdl_audio_close(uint32_t device);
void psx_sdl_audio_clear();
uint32_t psx_sdl_audio_queued_size();
int psx_sdl_audio_queue(uint32_t device, const void* data, uint32_t bytes);
// SDL's device callback: hands the buffer to the fill callback in chunks of at most 16 KiB.
void psx_sdl_audio_feed(void* userdata, uint8_t* stream, int bytes);
