/*
 * Keeps one record of the flags, all clear at start, read through a const reference and changed in
 * place through the other.
 */
#include "host/netplay_presentation.h"

namespace {
NetplayPresentation s_presentation;
}  // namespace

const NetplayPresentation& netplay_presentation() { return s_presentation; }

NetplayPresentation& netplay_presentation_edit() { return s_presentation; }

bool netplay_presentation_flag_set()
{
    return s_presentation.sw_gpu_locked != 0 || s_presentation.gl_present != 0 || s_presentation.sim_native_scale != 0;
}
