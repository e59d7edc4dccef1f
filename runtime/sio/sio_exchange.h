// The byte exchange's steps as the port's files call them (sio_exchange.cpp).
#pragma once

#include <cstdint>

void sio_pace_walk(int32_t cycles);
void sio_shift_complete();
void sio_ack_fire();
void sio_route_byte(uint8_t byte);
void sio_countdown_irq_step();
void sio_clear_exchange();           // shift, buffer and ACK with their enables
void sio_update_timing_active();     // timing off when nothing is counting down
void sio_start_shift(uint8_t byte, int32_t ack_irq_en);
void sio_schedule_ack(int32_t cycles, int32_t irq_en);
