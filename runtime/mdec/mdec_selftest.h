// The kernels' start-up check as the decoder's start-up runs it (mdec_selftest.cpp).
#pragma once

// False on any difference.
bool mdec_kernel_selftest();
