// What a started channel does, as the controller's register side asks it (dma_channels.cpp).
#pragma once

#include <cstdint>

// Runs the action of a started channel with its word count (a linked list counts its own words).
void dma_run_channel(int ch, uint32_t words);
