/*
 * Keeps the one playback device and its fill callback in file-level state that SDL's audio thread
 * reads through psx_sdl_audio_feed. Opening stores the callback and userdata, then opens the
 * device with that feed, or without a callback for the queue path; playback starts with resume.
 * Device ids passed in by callers are ignored, as there is only one device.
 */
#include "platform/sdl_audio.h"

#include <SDL.h>

#include <atomic>

namespace {

// The header gives the format as a number without including SDL; the build stops here if it
// differs from SDL's value.
static_assert(kPsxAudioS16LE == AUDIO_S16LSB);

// Frames per device callback: about 23 ms at 44,100 Hz.
inline constexpr Uint16 kDeviceBufferFrames = 1024;
inline constexpr int kFeedChunkBytes = 16384;

SDL_AudioDeviceID s_audio_device = 0;
// Read by the audio thread before each chunk.
std::atomic<PsxAudioCallback> s_audio_callback{nullptr};
void* s_audio_userdata = nullptr;

}  // namespace

bool psx_sdl_audio_init() { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }

uint32_t psx_sdl_audio_open(const PsxAudioSpec* want, PsxAudioSpec* have)
{
    if (want == nullptr || s_audio_device != 0)
        return 0;
    // Written before the release store, which pairs with the acquire load in the feed: a thread
    // that sees the callback also sees its userdata.
    s_audio_userdata = want->userdata;
    s_audio_callback.store(want->callback, std::memory_order_release);
    SDL_AudioSpec spec{};
    spec.freq = want->freq;
    spec.format = SDL_AudioFormat(want->format);
    spec.channels = want->channels;
    spec.samples = kDeviceBufferFrames;
    spec.callback = want->callback != nullptr ? psx_sdl_audio_feed : nullptr;
    spec.userdata = nullptr;
    // No changes allowed: SDL converts to the device's own format behind the callback.
    s_audio_device = SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
    if (s_audio_device == 0) {
        s_audio_callback.store(nullptr, std::memory_order_release);
        s_audio_userdata = nullptr;
        return 0;
    }
    if (have != nullptr)
        *have = PsxAudioSpec{want->freq, want->format, want->channels, nullptr, nullptr};
    return s_audio_device;
}

int psx_sdl_audio_resume(uint32_t /*device*/)
{
    if (s_audio_device == 0)
        return -1;
    SDL_PauseAudioDevice(s_audio_device, 0);
    return 0;
}

void psx_sdl_audio_close(uint32_t /*device*/)
{
    // Closed before the callback and userdata are cleared: once the close returns, SDL's audio
    // thread no longer runs the feed.
    if (s_audio_device != 0)
        SDL_CloseAudioDevice(s_audio_device);
    s_audio_device = 0;
    s_audio_callback.store(nullptr, std::memory_order_release);
    s_audio_userdata = nullptr;
}

void psx_sdl_audio_clear()
{
    if (s_audio_device != 0)
        SDL_ClearQueuedAudio(s_audio_device);
}

uint32_t psx_sdl_audio_queued_size() { return s_audio_device != 0 ? SDL_GetQueuedAudioSize(s_audio_device) : 0; }

int psx_sdl_audio_queue(uint32_t /*device*/, const void* data, uint32_t bytes)
{
    if (s_audio_device == 0)
        return -1;
    return SDL_QueueAudio(s_audio_device, data, bytes) == 0 ? 0 : -1;
}

void psx_sdl_audio_feed(void* /*userdata*/, uint8_t* stream, int bytes)
{
    while (bytes > 0) {
        const PsxAudioCallback cb = s_audio_callback.load(std::memory_order_acquire);
        // The callback is loaded again for each chunk; once it is null, the rest of the buffer
        // becomes silence.
        if (cb == nullptr) {
            SDL_memset(stream, 0, size_t(bytes));
            return;
        }
        // A request of 40,000 bytes is filled as 16,384, 16,384 and 7,232.
        const int chunk = bytes < kFeedChunkBytes ? bytes : kFeedChunkBytes;
        cb(s_audio_userdata, stream, chunk);
        stream += chunk;
        bytes -= chunk;
    }
}
