// Attaching the widescreen engine to the GPU below it: binds the engine's scene evidence,
// split-screen trace, transforms, native-wide target, backdrop gate and ordering-table UI prepass into
// the GPU's widescreen hooks. Once at start-up, before the first GPU command; until then the GPU draws as with
// widescreen off and the engine sees nothing of it.
#pragma once

void ws_attach_gpu();
