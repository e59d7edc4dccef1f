#version 450
// Texels come from the raw mirror (VRAM halfwords at 1x): 4-bit and 8-bit through the colour
// table, 15-bit direct. Colours are written as 8 x channel / 255, the value an upload gives, so
// blending and the pack pass return the console's 5-bit results exactly.
layout(set = 0, binding = 0) uniform usampler2D raw_vram;
// Bilinear filtering is fixed per pipeline (the push block's filter field stays for its layout): a
// device that runs both sides of every branch, as a CPU one does, then pays for the four bilinear
// taps only in the pipelines that filter.
layout(constant_id = 0) const bool BILINEAR = false;
layout(push_constant) uniform Push {
    float bias; float x_offset; float half_width; int pass; int mask_set; int filter_on; int pad0; int pad1;
    ivec4 window;
} pc;
layout(location = 0) noperspective in vec2 v_uv;
layout(location = 1) smooth in vec2 v_uv_persp;
layout(location = 2) noperspective in vec4 v_col;
layout(location = 3) flat in int v_persp;
layout(location = 4) flat in ivec2 v_page;
layout(location = 5) flat in ivec2 v_clut;
layout(location = 6) flat in int v_depth;
layout(location = 7) flat in int v_raw;
layout(location = 8) flat in ivec4 v_lim;
layout(location = 0) out vec4 out_col;

uint raw_at(int x, int y) { return texelFetch(raw_vram, ivec2(x & 1023, y & 511), 0).r; }

uint fetch(int u, int v)
{
    u &= 255;
    v &= 255;
    if (pc.window.x != 0 || pc.window.y != 0) {
        u = (u & ~(pc.window.x * 8)) | ((pc.window.z & pc.window.x) * 8);
        v = (v & ~(pc.window.y * 8)) | ((pc.window.w & pc.window.y) * 8);
    } else {
        u = clamp(u, v_lim.x, v_lim.z);
        v = clamp(v, v_lim.y, v_lim.w);
    }
    // One halfword of the page holds four 4-bit, two 8-bit or one 15-bit texel; an index is then
    // looked up in the colour table. Two fetches whatever the depth.
    int shift = 2 - v_depth;
    uint word = raw_at(v_page.x + (u >> shift), v_page.y + v);
    if (v_depth == 2)
        return word;
    int bits = 4 << v_depth;
    uint index = (word >> uint((u & ((1 << shift) - 1)) * bits)) & ((1u << uint(bits)) - 1u);
    return raw_at(v_clut.x + int(index), v_clut.y);
}

vec3 channels(uint t) { return vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u)); }

void main()
{
    vec2 uv = v_persp != 0 ? v_uv_persp : v_uv;
    // Samples sit exactly on the console's integer points; a 1/64 pixel step along the texture's
    // own gradient keeps floor() on the texel the console picks when a coordinate lands on a boundary.
    uv += (dFdx(uv) + dFdy(uv)) * (1.0 / 64.0);
    vec3 colour;
    bool semi;
    if (!BILINEAR) {
        uint t = fetch(int(floor(uv.x)), int(floor(uv.y)));
        if (t == 0u)
            discard;
        colour = channels(t);
        semi = (t & 0x8000u) != 0u;
    } else {
        uv += vec2(pc.bias);
        ivec2 iuv = ivec2(floor(uv));
        vec2 f = fract(uv) - 0.5;
        ivec2 d = ivec2(f.x < 0.0 ? -1 : 1, f.y < 0.0 ? -1 : 1);
        vec2 w = abs(f);
        uint t00 = fetch(iuv.x, iuv.y);
        if (t00 == 0u)
            discard;
        uint t10 = fetch(iuv.x + d.x, iuv.y);
        uint t01 = fetch(iuv.x, iuv.y + d.y);
        uint t11 = fetch(iuv.x + d.x, iuv.y + d.y);
        vec4 k = vec4((1.0 - w.x) * (1.0 - w.y), w.x * (1.0 - w.y), (1.0 - w.x) * w.y, w.x * w.y);
        k *= vec4(t00 != 0u ? 1.0 : 0.0, t10 != 0u ? 1.0 : 0.0, t01 != 0u ? 1.0 : 0.0, t11 != 0u ? 1.0 : 0.0);
        float sum = k.x + k.y + k.z + k.w;
        colour = floor((channels(t00) * k.x + channels(t10) * k.y + channels(t01) * k.z + channels(t11) * k.w) / sum
                       + 0.5);
        float semi_mean = (((t00 >> 15) * k.x) + ((t10 >> 15) * k.y) + ((t01 >> 15) * k.z) + ((t11 >> 15) * k.w)) / sum;
        semi = semi_mean >= 0.5;
    }
    if (pc.pass == 1 && semi)
        discard;
    if (pc.pass == 2 && !semi)
        discard;
    if (v_raw == 0) {
        // Modulation in sixteenths of the 8-bit vertex colour's top five bits: 16 leaves a texel unchanged.
        vec3 m = floor(floor(v_col.rgb * 255.0 + 0.5) / 8.0);
        colour = min(floor(colour * m / 16.0), vec3(31.0));
    }
    out_col = vec4(colour * 8.0 / 255.0, (semi || pc.mask_set != 0) ? 1.0 : 0.0);
}
