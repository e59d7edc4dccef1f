#version 450
// Converts drawn VRAM (RGBA8 at scale) back into console halfwords in the raw mirror: each 1x
// pixel from the top-left sample of its block.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(set = 0, binding = 0) uniform sampler2D vram;
layout(set = 0, binding = 1, r16ui) uniform writeonly uimage2D raw_vram;
layout(push_constant) uniform Push { int scale; int x0; int y0; } pc;
void main()
{
    ivec2 p = ivec2(pc.x0, pc.y0) + ivec2(gl_GlobalInvocationID.xy);
    if (p.x > 1023 || p.y > 511)
        return;
    vec4 c = texelFetch(vram, p * pc.scale, 0);
    uvec3 ch = uvec3(floor(c.rgb * 255.0 + 0.5)) >> 3u;
    uint word = ch.r | (ch.g << 5) | (ch.b << 10) | (c.a >= 0.5 ? 0x8000u : 0u);
    imageStore(raw_vram, p, uvec4(word));
}
