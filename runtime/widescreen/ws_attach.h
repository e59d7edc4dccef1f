// Attaching the widescreen engine to the devices below it: binds the engine's scene evidence,
// split-screen trace, transforms, native-wide target, backdrop gate and ordering-table UI prepass into
// the GPU's widescreen hooks, and its projection evidence, native-4:3 gate and precise-NCLIP switch
// into the GTE's. Once at start-up, before the first GPU or GTE command; until then both work as with
// widescreen off and the engine sees nothing of them.
#pragma once

void ws_attach();
