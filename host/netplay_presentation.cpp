#include "host/netplay_presentation.h"

int s_netplay_sw_gpu_locked = 0;
int s_netplay_gl_present = 0;
int s_netplay_sim_native_scale = 0;

bool netplay_presentation_flag_set()
{
    return s_netplay_sw_gpu_locked != 0 || s_netplay_gl_present != 0 || s_netplay_sim_native_scale != 0;
}
