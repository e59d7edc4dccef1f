/* Each asset is read whole into one buffer and handed to the device that keeps it: the texture to
   VRAM, the picture through the MDEC to VRAM, the sample through DMA channel 4 to SPU RAM. */
#include "demo_load.h"

#include "demo_gpu.h"
#include "demo_iso.h"
#include "demo_mdec.h"
#include "demo_spu.h"
#include "demo_state.h"

#define FILE_BUFFER_BYTES (48u * 1024u)
#define TEXTURE_HEADER_WORDS 2u
#define TEXTURE_SIZE_MAX 256u

static uint32_t s_file[FILE_BUFFER_BYTES / 4u];

static uint32_t load_texture(void)
{
    const uint32_t bytes = demo_iso_load("DATA/TEX.BIN", s_file, sizeof s_file);
    const uint32_t w = s_file[0], h = s_file[1];
    if (bytes < 4u * TEXTURE_HEADER_WORDS || w == 0 || w != h || w > TEXTURE_SIZE_MAX ||
        bytes < 4u * TEXTURE_HEADER_WORDS + 2u * w * h)
        return 0;
    demo_gpu_upload(DEMO_TEXTURE_X, DEMO_TEXTURE_Y, w, h, (const uint16_t*)(s_file + TEXTURE_HEADER_WORDS));
    return w;
}

DemoLoaded demo_load_assets(void)
{
    DemoLoaded loaded;
    loaded.texture_size = load_texture();
    const uint32_t picture = demo_iso_load("DATA/PICTURE.MDC", s_file, sizeof s_file);
    loaded.picture_shown = picture != 0 && demo_mdec_show(s_file, picture, DEMO_PICTURE_X, DEMO_PICTURE_Y);
    demo_mdec_done = loaded.picture_shown;
    const uint32_t sample = demo_iso_load("DATA/SAMPLE.ADP", s_file, sizeof s_file);
    loaded.sample_bytes = sample != 0 ? demo_spu_upload_sample(s_file, sample) : 0;
    return loaded;
}
