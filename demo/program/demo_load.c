/* Each asset is read whole into one buffer and handed to the device that keeps it: the texture to
   VRAM, the picture through the MDEC to VRAM, the sample through DMA channel 4 to SPU RAM. The files
   are found first and read in the order they lie on the disc, so the drive seeks far only once. */
#include "demo_load.h"

#include "demo_gpu.h"
#include "demo_iso.h"
#include "demo_mdec.h"
#include "demo_spu.h"
#include "demo_state.h"

#define FILE_BUFFER_BYTES (48u * 1024u)
#define TEXTURE_HEADER_WORDS 2u
#define TEXTURE_SIZE_MAX 256u

enum { ASSET_TEXTURE, ASSET_PICTURE, ASSET_SAMPLE, ASSET_COUNT };

static const char* const s_paths[ASSET_COUNT] = {"DATA/TEX.BIN", "DATA/PICTURE.MDC", "DATA/SAMPLE.ADP"};
static uint32_t s_file[FILE_BUFFER_BYTES / 4u];

static uint32_t show_texture(uint32_t bytes)
{
    const uint32_t w = s_file[0], h = s_file[1];
    if (bytes < 4u * TEXTURE_HEADER_WORDS || w == 0 || w != h || w > TEXTURE_SIZE_MAX ||
        bytes < 4u * TEXTURE_HEADER_WORDS + 2u * w * h)
        return 0;
    demo_gpu_upload(DEMO_TEXTURE_X, DEMO_TEXTURE_Y, w, h, (const uint16_t*)(s_file + TEXTURE_HEADER_WORDS));
    return w;
}

static void hand_over(uint32_t asset, uint32_t bytes, DemoLoaded* loaded)
{
    switch (asset) {
    case ASSET_TEXTURE: loaded->texture_size = show_texture(bytes); break;
    case ASSET_PICTURE: loaded->picture_shown = demo_mdec_show(s_file, bytes, DEMO_PICTURE_X, DEMO_PICTURE_Y); break;
    default: loaded->sample_bytes = demo_spu_upload_sample(s_file, bytes); break;
    }
}

DemoLoaded demo_load_assets(void)
{
    DemoLoaded loaded = {0, 0, 0};
    DemoFile files[ASSET_COUNT];
    uint32_t order[ASSET_COUNT];
    uint32_t found = 0;
    for (uint32_t a = 0; a < ASSET_COUNT; ++a) {
        if (!demo_iso_find(s_paths[a], &files[a]))
            continue;
        /* Insertion by disc position. */
        uint32_t at = found++;
        while (at > 0 && files[order[at - 1]].lba > files[a].lba) {
            order[at] = order[at - 1];
            --at;
        }
        order[at] = a;
    }
    for (uint32_t i = 0; i < found; ++i) {
        const uint32_t bytes = demo_iso_read(&files[order[i]], s_file, sizeof s_file);
        if (bytes != 0)
            hand_over(order[i], bytes, &loaded);
    }
    demo_mdec_done = loaded.picture_shown;
    return loaded;
}
