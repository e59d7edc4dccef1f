// The port's interrupt as the port's files raise it (sio_irq.cpp).
#pragma once

#include <cstdint>

void sio_raise_irq(uint32_t detail);
