// The response FIFO and the drive's interrupt as the drive's own files set them up (cdrom_irq.cpp).
#pragma once

#include <cstdint>

void cd_response_clear();
void cd_response_push(uint8_t byte);
void cd_set_irq(uint8_t kind);
void present_cdrom_irq();
inline void fire_cdrom_irq() { present_cdrom_irq(); }
