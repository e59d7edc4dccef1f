// The OpenGL renderer's list of VRAM rectangles written by the CPU and not yet on the GPU: at most
// 16, merged as they are queued by the shared upload-rectangle rules. Plain data; no OpenGL.
#pragma once

#include "runtime/gpu/gpu_upload_rects.h"

namespace glr {

inline constexpr int kUploadRects = 16;

using UpRect = gpu_upload::Rect;
using UpMerge = gpu_upload::Merge;

struct UploadList {
    UpRect rects[kUploadRects];
    int count;
};

inline UpMerge up_merge(UploadList& list, const UpRect& r) { return gpu_upload::merge(list.rects, list.count, kUploadRects, r); }
inline void up_collapse(UploadList& list, const UpRect& r) { gpu_upload::collapse(list.rects, list.count, r); }

}  // namespace glr
