// The render pass and framebuffer, sampler, descriptor sets, pipeline layouts, shader modules, the
// lazily built graphics pipelines, the pack compute pipeline and the two vertex buffers.
#include <cstring>

#include "runtime/gpu/vulkan/vk_internal.h"
#include "spv_blit_frag.h"
#include "spv_blit_vert.h"
#include "spv_geo_frag.h"
#include "spv_geo_tex_frag.h"
#include "spv_geo_tex_vert.h"
#include "spv_geo_vert.h"
#include "spv_pack_comp.h"

// Null handles are the state before creation and after destruction. The destroy functions test for
// null and put it back, so they can run on a half-built set or a second time.
VkRenderPass s_rpass = VK_NULL_HANDLE;
VkFramebuffer s_fbo = VK_NULL_HANDLE;
VkSampler s_samp = VK_NULL_HANDLE;
VkPipelineLayout s_pl_geo = VK_NULL_HANDLE, s_pl_tex = VK_NULL_HANDLE, s_pl_blit = VK_NULL_HANDLE,
                 s_pl_pack = VK_NULL_HANDLE;
VkDescriptorSet s_ds_tex = VK_NULL_HANDLE, s_ds_pack = VK_NULL_HANDLE;
int s_ds_blit_idx = 0;
VkDescriptorSet s_ds_blit_ring[VK_BLIT_SETS] = {};
VkPipeline s_pipe_pack = VK_NULL_HANDLE;
VkBuffer s_vbuf = VK_NULL_HANDLE, s_tbuf = VK_NULL_HANDLE;
// Both buffers stay mapped from creation to destruction; vertices are written straight through
// these pointers as floats.
float* s_vmap = nullptr;
float* s_tmap = nullptr;
int s_vbase = 0, s_vcount = 0, s_tbase = 0, s_tcount = 0;

namespace {

// Sizes of the push constant ranges in the pipeline layouts. A push must stay inside its range, so
// these change together with the shader blocks; the blit size equals sizeof(VkBlitPush), 48.
constexpr uint32_t kGeoPushBytes = 12;
constexpr uint32_t kTexPushBytes = 48;
constexpr uint32_t kBlitPushBytes = 48;
constexpr uint32_t kPackPushBytes = 12;
// 64 sets for the blit ring, one for textured drawing and one for the pack stage: 66.
constexpr uint32_t kPoolSets = VK_BLIT_SETS + 2;
constexpr float kHalfBlend = 0.5f;
constexpr float kQuarterBlend = 0.25f;

VkDeviceMemory s_vbuf_mem = VK_NULL_HANDLE, s_tbuf_mem = VK_NULL_HANDLE;
VkDescriptorSetLayout s_dsl_tex = VK_NULL_HANDLE, s_dsl_blit = VK_NULL_HANDLE, s_dsl_pack = VK_NULL_HANDLE;
VkDescriptorPool s_dpool = VK_NULL_HANDLE;
// These modules outlive create_shaders because get_pipeline builds pipelines later, on first use.
VkShaderModule s_mod_geo_v = VK_NULL_HANDLE, s_mod_geo_f = VK_NULL_HANDLE, s_mod_tex_v = VK_NULL_HANDLE,
               s_mod_tex_f = VK_NULL_HANDLE, s_mod_blit_v = VK_NULL_HANDLE, s_mod_blit_f = VK_NULL_HANDLE;
// Indexed by vkc_pipeline_index; null means not built yet, or that building failed.
VkPipeline s_pipe_cache[VKC_PIPELINES] = {};

// Logs and returns false, so a failing step can end with a single return statement.
bool fail(const char* text)
{
    vk_log("%s", text);
    return false;
}

// bytes is the size in bytes, not in words, as Vulkan expects for codeSize. Null tells the caller
// that creation failed.
VkShaderModule shader(const uint32_t* code, size_t bytes)
{
    VkShaderModuleCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    ci.codeSize = bytes;
    ci.pCode = code;
    VkShaderModule m = VK_NULL_HANDLE;
    if (p_vkCreateShaderModule(s_dev, &ci, nullptr, &m) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return m;
}

// Needs the VRAM and stencil views, s_ds_format and s_scale to be set already. The handles are
// written to the statics one by one, so after a failure destroy_pipeline_objects can release the
// ones that were made.
bool create_pass_objects()
{
    VkAttachmentDescription at[2]{};
    at[0].format = VK_FORMAT_R8G8B8A8_UNORM;
    at[0].samples = VK_SAMPLE_COUNT_1_BIT;
    // Load and store, because a pass draws over what VRAM already holds and later passes build on
    // the result.
    at[0].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    at[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    at[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    at[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Equal initial and final layouts mean the pass changes no layout itself. The image must
    // already be in the attachment layout when the pass begins.
    at[0].initialLayout = at[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    at[1].format = s_ds_format;
    at[1].samples = VK_SAMPLE_COUNT_1_BIT;
    // Depth contents are thrown away, as the pipelines neither test nor write depth. The stencil
    // half is loaded and stored, since its bit has to carry over from one pass to the next.
    at[1].loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    at[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    at[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    at[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
    at[1].initialLayout = at[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    const VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference depth{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &colour;
    sub.pDepthStencilAttachment = &depth;
    // No subpass dependency is declared, so ordering against earlier writes to the two images
    // rests on barriers recorded before the pass begins.
    VkRenderPassCreateInfo rp{};
    rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    rp.attachmentCount = 2;
    rp.pAttachments = at;
    rp.subpassCount = 1;
    rp.pSubpasses = &sub;
    if (p_vkCreateRenderPass(s_dev, &rp, nullptr, &s_rpass) != VK_SUCCESS) {
        // The output handle is not defined after a failure; null keeps the destroy function from
        // passing it to Vulkan.
        s_rpass = VK_NULL_HANDLE;
        return fail("render pass failed");
    }
    const VkImageView views[2] = {s_vram_view, s_ds_view};
    VkFramebufferCreateInfo fb{};
    fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fb.renderPass = s_rpass;
    fb.attachmentCount = 2;
    fb.pAttachments = views;
    // The size is fixed from s_scale at this moment, 4096 by 2048 at scale 4. A later change of
    // s_scale does not reach this framebuffer, so it has to be rebuilt with its images.
    fb.width = uint32_t(VK_VRAM_W * s_scale);
    fb.height = uint32_t(VK_VRAM_H * s_scale);
    fb.layers = 1;
    if (p_vkCreateFramebuffer(s_dev, &fb, nullptr, &s_fbo) != VK_SUCCESS) {
        s_fbo = VK_NULL_HANDLE;
        return fail("framebuffer failed");
    }
    VkSamplerCreateInfo sc{};
    sc.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    // Nearest for all users of this sampler. Bilinear filtering of textures is switched on in the
    // fragment shader through the specialization constant in build_pipeline, not here.
    sc.magFilter = sc.minFilter = VK_FILTER_NEAREST;
    sc.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    sc.addressModeU = sc.addressModeV = sc.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    if (p_vkCreateSampler(s_dev, &sc, nullptr, &s_samp) != VK_SUCCESS) {
        s_samp = VK_NULL_HANDLE;
        return fail("sampler failed");
    }
    return true;
}

bool set_layout(const VkDescriptorSetLayoutBinding* b, uint32_t n, VkDescriptorSetLayout* out, const char* msg)
{
    VkDescriptorSetLayoutCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    ci.bindingCount = n;
    ci.pBindings = b;
    if (p_vkCreateDescriptorSetLayout(s_dev, &ci, nullptr, out) != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        return fail(msg);
    }
    return true;
}

// Makes a layout with at most one descriptor set and one push constant range starting at offset 0.
// Pushes through it must name the same stages as the range.
bool pipeline_layout(VkDescriptorSetLayout set, VkShaderStageFlags stages, uint32_t bytes, VkPipelineLayout* out,
                     const char* msg)
{
    const VkPushConstantRange range{stages, 0, bytes};
    VkPipelineLayoutCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    // With no set the count is 0 and Vulkan does not read pSetLayouts, so pointing it at a null
    // handle is fine.
    ci.setLayoutCount = set != VK_NULL_HANDLE ? 1 : 0;
    ci.pSetLayouts = &set;
    ci.pushConstantRangeCount = 1;
    ci.pPushConstantRanges = &range;
    if (p_vkCreatePipelineLayout(s_dev, &ci, nullptr, out) != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        return fail(msg);
    }
    return true;
}

// Runs after create_pass_objects, whose sampler goes into the descriptors, and needs the raw and
// VRAM views. It builds set layouts, then the pool, the sets and their contents, and last the
// pipeline layouts, each from the objects made before it.
bool create_descriptors()
{
    // One image for the fragment stage at binding 0; the textured and the blit layouts share this
    // description.
    const VkDescriptorSetLayoutBinding sampled{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                               VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    const VkDescriptorSetLayoutBinding pack[2] = {
        {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}};
    if (!set_layout(&sampled, 1, &s_dsl_tex, "dsl tex") || !set_layout(&sampled, 1, &s_dsl_blit, "dsl blit") ||
        !set_layout(pack, 2, &s_dsl_pack, "dsl pack"))
        return false;
    // All 66 sets hold one sampled image, and the pack set holds the one storage image as well.
    // Another set or binding needs these counts raised, or allocation can fail.
    const VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kPoolSets},
                                           {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1}};
    VkDescriptorPoolCreateInfo pc{};
    pc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pc.maxSets = kPoolSets;
    pc.poolSizeCount = 2;
    pc.pPoolSizes = sizes;
    if (p_vkCreateDescriptorPool(s_dev, &pc, nullptr, &s_dpool) != VK_SUCCESS) {
        s_dpool = VK_NULL_HANDLE;
        return fail("desc pool");
    }
    VkDescriptorSetAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    ai.descriptorPool = s_dpool;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &s_dsl_tex;
    if (p_vkAllocateDescriptorSets(s_dev, &ai, &s_ds_tex) != VK_SUCCESS)
        return fail("desc set alloc");
    ai.pSetLayouts = &s_dsl_pack;
    if (p_vkAllocateDescriptorSets(s_dev, &ai, &s_ds_pack) != VK_SUCCESS)
        return fail("desc set alloc");
    // Vulkan wants one layout per set allocated, so the same handle is repeated 64 times. The
    // ring's sets get no image here; blit_set_for points them at a view when they are used.
    VkDescriptorSetLayout blit_layouts[VK_BLIT_SETS];
    for (VkDescriptorSetLayout& l : blit_layouts)
        l = s_dsl_blit;
    ai.descriptorSetCount = VK_BLIT_SETS;
    ai.pSetLayouts = blit_layouts;
    if (p_vkAllocateDescriptorSets(s_dev, &ai, s_ds_blit_ring) != VK_SUCCESS)
        return fail("blit set alloc");
    // The layouts named here are promises about the time of use: the raw image must be in the
    // read-only layout when textures sample it and in the general layout when the pack stage
    // writes it.
    const VkDescriptorImageInfo raw{s_samp, s_raw_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorImageInfo vram{s_samp, s_vram_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorImageInfo raw_storage{VK_NULL_HANDLE, s_raw_view, VK_IMAGE_LAYOUT_GENERAL};
    VkWriteDescriptorSet w[3]{};
    // Defaults shared by the three writes; the third overrides the binding and the type for the
    // storage image.
    for (VkWriteDescriptorSet& x : w) {
        x.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        x.descriptorCount = 1;
        x.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    }
    w[0].dstSet = s_ds_tex;
    w[0].pImageInfo = &raw;
    w[1].dstSet = s_ds_pack;
    w[1].pImageInfo = &vram;
    w[2].dstSet = s_ds_pack;
    w[2].dstBinding = 1;
    w[2].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    w[2].pImageInfo = &raw_storage;
    // The textured and pack sets are written once, here. If the raw or VRAM view is recreated,
    // these sets must be made again, as they would still refer to the old one.
    p_vkUpdateDescriptorSets(s_dev, 3, w, 0, nullptr);
    const VkShaderStageFlags vf = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    // The chain stops at the first failure; layouts already made stay in their statics for the
    // destroy function.
    return pipeline_layout(VK_NULL_HANDLE, VK_SHADER_STAGE_VERTEX_BIT, kGeoPushBytes, &s_pl_geo, "pl geo") &&
           pipeline_layout(s_dsl_tex, vf, kTexPushBytes, &s_pl_tex, "pl tex") &&
           pipeline_layout(s_dsl_blit, vf, kBlitPushBytes, &s_pl_blit, "pl blit") &&
           pipeline_layout(s_dsl_pack, VK_SHADER_STAGE_COMPUTE_BIT, kPackPushBytes, &s_pl_pack, "pl pack");
}

// Runs after create_descriptors because the compute pipeline needs s_pl_pack. The graphics modules
// are only loaded here; their pipelines are left to get_pipeline.
bool create_shaders()
{
    s_mod_geo_v = shader(spv_geo_vert, sizeof spv_geo_vert);
    s_mod_geo_f = shader(spv_geo_frag, sizeof spv_geo_frag);
    s_mod_tex_v = shader(spv_geo_tex_vert, sizeof spv_geo_tex_vert);
    s_mod_tex_f = shader(spv_geo_tex_frag, sizeof spv_geo_tex_frag);
    s_mod_blit_v = shader(spv_blit_vert, sizeof spv_blit_vert);
    s_mod_blit_f = shader(spv_blit_frag, sizeof spv_blit_frag);
    // Tested together after all six calls, so modules that did load remain in their statics and
    // are released later.
    if (!s_mod_geo_v || !s_mod_geo_f || !s_mod_tex_v || !s_mod_tex_f || !s_mod_blit_v || !s_mod_blit_f)
        return fail("shader module failed");
    VkShaderModule pack = shader(spv_pack_comp, sizeof spv_pack_comp);
    if (pack == VK_NULL_HANDLE)
        return fail("pack module failed");
    VkComputePipelineCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    ci.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    ci.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    ci.stage.module = pack;
    ci.stage.pName = "main";
    ci.layout = s_pl_pack;
    const VkResult r = p_vkCreateComputePipelines(s_dev, VK_NULL_HANDLE, 1, &ci, nullptr, &s_pipe_pack);
    // A module is needed only while its pipeline is being created, so it goes before the result is
    // checked and both outcomes release it.
    p_vkDestroyShaderModule(s_dev, pack, nullptr);
    if (r != VK_SUCCESS) {
        s_pipe_pack = VK_NULL_HANDLE;
        return fail("pack pipeline failed");
    }
    return true;
}

// blend is 0 for opaque or a semi-transparency mode plus 1, as blend_for_semi gives it. The alpha
// factors are the same in all cases: the fragment's alpha replaces the stored one, whatever
// happens to the colour.
void set_blend(VkPipelineColorBlendAttachmentState& b, int blend)
{
    b.blendEnable = blend != 0 ? VK_TRUE : VK_FALSE;
    b.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    b.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    b.alphaBlendOp = VK_BLEND_OP_ADD;
    b.colorBlendOp = VK_BLEND_OP_ADD;
    switch (blend) {
    // Half of each side: 0.8 over 0.4 gives 0.6. The factor 0.5 comes from blend_constant.
    case 1:
        b.srcColorBlendFactor = b.dstColorBlendFactor = VK_BLEND_FACTOR_CONSTANT_ALPHA;
        break;
    // Plain sum; the UNORM target clamps it at 1.
    case 2:
        b.srcColorBlendFactor = b.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
        break;
    // Reverse subtract is destination minus source: 0.75 drawn over 0.25 would be -0.5 and is
    // stored as 0.
    case 3:
        b.srcColorBlendFactor = b.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
        b.colorBlendOp = VK_BLEND_OP_REVERSE_SUBTRACT;
        break;
    // A quarter of the source is added to the destination: 0.8 over 0.4 gives 0.6.
    case 4:
        b.srcColorBlendFactor = VK_BLEND_FACTOR_CONSTANT_ALPHA;
        b.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
        break;
    default:
        b.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
        b.dstColorBlendFactor = VK_BLEND_FACTOR_ZERO;
        break;
    }
}

// Must match the cases of set_blend that use the constant, 1 and 4. The other modes do not read
// it, so 1.0 has no effect there.
float blend_constant(int blend) { return blend == 1 ? kHalfBlend : blend == 4 ? kQuarterBlend : 1.0f; }

// Builds one graphics pipeline for a combination of kind, blend, stencil mode, colour mask and
// filter. The kind picks the shaders, the vertex format and the layout; the rest is common to all
// three. The structures are locals linked by pointers, so they must all live until the create call
// at the end.
VkPipeline build_pipeline(int kind, int blend, int stencil, int colour_off, int filter)
{
    // A boolean specialization constant is read as a 32-bit VkBool32; a C++ bool would have the
    // wrong size. It is constant id 0 of the textured fragment shader.
    const VkBool32 bilinear = filter != 0 ? VK_TRUE : VK_FALSE;
    const VkSpecializationMapEntry bilinear_entry{0, 0, sizeof bilinear};
    const VkSpecializationInfo fragment_constants{1, &bilinear_entry, sizeof bilinear, &bilinear};
    VkPipelineShaderStageCreateInfo st[2]{};
    for (VkPipelineShaderStageCreateInfo& s : st) {
        s.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        s.pName = "main";
    }
    st[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    st[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    VkVertexInputBindingDescription binding{0, 0, VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription attrs[9]{};
    uint32_t nattr = 0;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    if (kind == VKC_KIND_GEO) {
        st[0].module = s_mod_geo_v;
        st[1].module = s_mod_geo_f;
        // Six floats, 24 bytes: two at offset 0 and four at offset 8. The code that writes s_vmap
        // must keep this order.
        binding.stride = VK_GEO_FLOATS * sizeof(float);
        attrs[0] = {0, 0, VK_FORMAT_R32G32_SFLOAT, 0};
        attrs[1] = {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8};
        nattr = 2;
        layout = s_pl_geo;
    } else if (kind == VKC_KIND_TEX) {
        st[0].module = s_mod_tex_v;
        st[1].module = s_mod_tex_f;
        // Only the textured kind receives the constant, so filter makes no difference to the
        // pipelines of the other kinds.
        st[1].pSpecializationInfo = &fragment_constants;
        binding.stride = VK_TEX_FLOATS * sizeof(float);
        const VkFormat f1 = VK_FORMAT_R32_SFLOAT, f2 = VK_FORMAT_R32G32_SFLOAT, f4 = VK_FORMAT_R32G32B32A32_SFLOAT;
        // Offsets follow from the float counts 2, 2, 4, 2, 2, 1, 1, 4, 1, which add up to
        // VK_TEX_FLOATS, 19. The last attribute starts at byte 72 and ends at 76, the stride. A
        // new field changes this table, the constant, the shader and the code that fills the
        // buffer.
        const VkVertexInputAttributeDescription t[9] = {{0, 0, f2, 0},  {1, 0, f2, 8},  {2, 0, f4, 16},
                                                        {3, 0, f2, 32}, {4, 0, f2, 40}, {5, 0, f1, 48},
                                                        {6, 0, f1, 52}, {7, 0, f4, 56}, {8, 0, f1, 72}};
        std::memcpy(attrs, t, sizeof t);
        nattr = 9;
        layout = s_pl_tex;
    } else {
        // The blit kind has no vertex buffer: nattr stays 0, so the binding is left out below and
        // the vertex shader must work out its corners without attributes.
        st[0].module = s_mod_blit_v;
        st[1].module = s_mod_blit_f;
        layout = s_pl_blit;
    }
    VkPipelineVertexInputStateCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vi.vertexBindingDescriptionCount = nattr > 0 ? 1 : 0;
    vi.pVertexBindingDescriptions = &binding;
    vi.vertexAttributeDescriptionCount = nattr;
    vi.pVertexAttributeDescriptions = attrs;
    VkPipelineInputAssemblyStateCreateInfo ia{};
    ia.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo vp{};
    // The counts are required even though the viewport and scissor themselves are dynamic and set
    // while recording.
    vp.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{};
    rs.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    // Triangles of either winding are drawn, which is why the front and back stencil states below
    // are the same.
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{};
    ms.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkStencilOpState so{};
    so.failOp = so.depthFailOp = VK_STENCIL_OP_KEEP;
    // Mode 0 passes everywhere and writes the reference. Mode 1 draws where the bit equals the
    // reference and leaves it. Any other mode draws where it is equal and flips it: with reference
    // 0, a pixel at 0 is drawn and becomes 1, so a second fragment on it in the same draw is
    // rejected.
    so.passOp = stencil == 0 ? VK_STENCIL_OP_REPLACE : stencil == 1 ? VK_STENCIL_OP_KEEP : VK_STENCIL_OP_INVERT;
    so.compareOp = stencil == 0 ? VK_COMPARE_OP_ALWAYS : VK_COMPARE_OP_EQUAL;
    // Only bit 0 of the stencil is compared and written, so a reference counts by its lowest bit.
    so.compareMask = so.writeMask = 1;
    VkPipelineDepthStencilStateCreateInfo ds{};
    ds.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    // The depth test stays off through the zeroed structure, and with it depth writes; only the
    // stencil side of the attachment is used.
    ds.stencilTestEnable = VK_TRUE;
    ds.front = ds.back = so;
    VkPipelineColorBlendAttachmentState ba{};
    set_blend(ba, blend);
    // With colour_off the draw changes the stencil alone.
    ba.colorWriteMask = colour_off ? 0
                                   : VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                                         VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo cb{};
    cb.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    cb.attachmentCount = 1;
    cb.pAttachments = &ba;
    const float k = blend_constant(blend);
    cb.blendConstants[0] = cb.blendConstants[1] = cb.blendConstants[2] = cb.blendConstants[3] = k;
    // These three must be set in the command buffer before drawing. Keeping them out of the
    // pipeline means a new drawing area or stencil reference needs no new cache entry.
    const VkDynamicState dyn[3] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                   VK_DYNAMIC_STATE_STENCIL_REFERENCE};
    VkPipelineDynamicStateCreateInfo dy{};
    dy.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dy.dynamicStateCount = 3;
    dy.pDynamicStates = dyn;
    VkGraphicsPipelineCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    ci.stageCount = 2;
    ci.pStages = st;
    ci.pVertexInputState = &vi;
    ci.pInputAssemblyState = &ia;
    ci.pViewportState = &vp;
    ci.pRasterizationState = &rs;
    ci.pMultisampleState = &ms;
    ci.pDepthStencilState = &ds;
    ci.pColorBlendState = &cb;
    ci.pDynamicState = &dy;
    ci.layout = layout;
    // Ties the pipeline to s_rpass or a compatible pass, so s_rpass must exist before the first
    // get_pipeline.
    ci.renderPass = s_rpass;
    VkPipeline p = VK_NULL_HANDLE;
    if (p_vkCreateGraphicsPipelines(s_dev, VK_NULL_HANDLE, 1, &ci, nullptr, &p) != VK_SUCCESS) {
        vk_log("graphics pipeline create failed");
        return VK_NULL_HANDLE;
    }
    return p;
}

}  // namespace

// The order matters: descriptors use the sampler, and the pack pipeline uses its layout. On
// failure the result is 0 and the objects made so far wait for destroy_pipeline_objects.
int create_pipeline_objects() { return create_pass_objects() && create_descriptors() && create_shaders(); }

int create_vertex_buffers()
{
    void* vmap = nullptr;
    void* tmap = nullptr;
    // The sizes are 65536 * 24 = 1572864 bytes and 24576 * 76 = 1867776 bytes. The map pointers
    // are published only when both buffers exist.
    if (!create_buffer_mapped(uint64_t(VK_GEO_VERTS) * VK_GEO_FLOATS * sizeof(float), &s_vbuf, &s_vbuf_mem, &vmap) ||
        !create_buffer_mapped(uint64_t(VK_TEX_VERTS) * VK_TEX_FLOATS * sizeof(float), &s_tbuf, &s_tbuf_mem, &tmap))
        return 0;
    s_vmap = static_cast<float*>(vmap);
    s_tmap = static_cast<float*>(tmap);
    s_vbase = s_vcount = s_tbase = s_tcount = 0;
    return 1;
}

// Builds on first use and returns the cached handle afterwards. A failed build leaves null in the
// slot, so the caller has to check the result and the next call tries again. Arguments must stay
// in the range vkc_pipeline_index maps into the cache.
VkPipeline get_pipeline(int kind, int blend, int stencil, int colour_off, int filter)
{
    const int i = vkc_pipeline_index(kind, blend, stencil, colour_off, filter);
    if (s_pipe_cache[i] == VK_NULL_HANDLE)
        s_pipe_cache[i] = build_pipeline(kind, blend, stencil, colour_off, filter);
    return s_pipe_cache[i];
}

// Call with s_dev still alive and the GPU finished with these objects. Each handle is tested and
// then nulled, so the function also cleans up after a creation that stopped halfway.
void destroy_pipeline_objects()
{
    // The whole cache is emptied because its pipelines belong to the render pass destroyed below;
    // get_pipeline then rebuilds against the new one.
    for (VkPipeline& p : s_pipe_cache) {
        if (p != VK_NULL_HANDLE)
            p_vkDestroyPipeline(s_dev, p, nullptr);
        p = VK_NULL_HANDLE;
    }
    if (s_pipe_pack != VK_NULL_HANDLE)
        p_vkDestroyPipeline(s_dev, s_pipe_pack, nullptr);
    s_pipe_pack = VK_NULL_HANDLE;
    for (VkShaderModule* m : {&s_mod_geo_v, &s_mod_geo_f, &s_mod_tex_v, &s_mod_tex_f, &s_mod_blit_v, &s_mod_blit_f}) {
        if (*m != VK_NULL_HANDLE)
            p_vkDestroyShaderModule(s_dev, *m, nullptr);
        *m = VK_NULL_HANDLE;
    }
    for (VkPipelineLayout* l : {&s_pl_geo, &s_pl_tex, &s_pl_blit, &s_pl_pack}) {
        if (*l != VK_NULL_HANDLE)
            p_vkDestroyPipelineLayout(s_dev, *l, nullptr);
        *l = VK_NULL_HANDLE;
    }
    if (s_dpool != VK_NULL_HANDLE)
        p_vkDestroyDescriptorPool(s_dev, s_dpool, nullptr);
    s_dpool = VK_NULL_HANDLE;
    // Destroying the pool frees its sets, so the set handles are just forgotten and not freed one
    // by one.
    s_ds_tex = s_ds_pack = VK_NULL_HANDLE;
    for (VkDescriptorSet& d : s_ds_blit_ring)
        d = VK_NULL_HANDLE;
    for (VkDescriptorSetLayout* l : {&s_dsl_tex, &s_dsl_blit, &s_dsl_pack}) {
        if (*l != VK_NULL_HANDLE)
            p_vkDestroyDescriptorSetLayout(s_dev, *l, nullptr);
        *l = VK_NULL_HANDLE;
    }
    if (s_samp != VK_NULL_HANDLE)
        p_vkDestroySampler(s_dev, s_samp, nullptr);
    if (s_fbo != VK_NULL_HANDLE)
        p_vkDestroyFramebuffer(s_dev, s_fbo, nullptr);
    if (s_rpass != VK_NULL_HANDLE)
        p_vkDestroyRenderPass(s_dev, s_rpass, nullptr);
    s_samp = VK_NULL_HANDLE;
    s_fbo = VK_NULL_HANDLE;
    s_rpass = VK_NULL_HANDLE;
}

// Like the pipeline objects, the buffers must no longer be in use by the GPU.
void destroy_vertex_buffers()
{
    // The buffers go before the memory bound to them.
    for (VkBuffer* b : {&s_vbuf, &s_tbuf}) {
        if (*b != VK_NULL_HANDLE)
            p_vkDestroyBuffer(s_dev, *b, nullptr);
        *b = VK_NULL_HANDLE;
    }
    for (VkDeviceMemory* m : {&s_vbuf_mem, &s_tbuf_mem}) {
        if (*m != VK_NULL_HANDLE)
            p_vkFreeMemory(s_dev, *m, nullptr);
        *m = VK_NULL_HANDLE;
    }
    // Freeing mapped memory also unmaps it, so no unmap call is needed, but the pointers are dead
    // from here on and must be cleared.
    s_vmap = s_tmap = nullptr;
    s_vbase = s_vcount = s_tbase = s_tcount = 0;
}
