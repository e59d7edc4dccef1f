/*
 * Defines the one set of audio figures that both audio threads share.
 */
#include "host/audio_out_stats.h"

AudioOutStats g_audio_out_stats;
