/*
 * Loads the launcher's pictures into shared global textures and builds the ImGui font atlas and
 * style from a theme. Relative names resolve through asset to the executable's folder.
 * launcher_assets_load follows the model's system profile and uses stock pictures or empty
 * textures where it names none; launcher_assets_free releases them. launcher_fonts_resolve stores
 * the font paths that apply_scale reads, so it has to run first; without them apply_scale falls
 * back to ImGui's built-in font. Loading, freeing and apply_scale need a current GL context.
 */
#include "launcher/screens/launcher_assets.h"

#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <cstdio>

#include "launcher/model/launcher_model_record.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/launcher_theme.h"

namespace {

constexpr int kTgaHeaderBytes = 18;
// Offset of the bits-per-pixel byte in a TGA header.
constexpr int kTgaBitsAt = 16;
constexpr int kTgaAlphaBits = 32;
// Largest channel difference that still counts as background: around a corner value of 200, that
// is 176 to 224.
constexpr int kPadColorKeyTolerance = 24;
constexpr int kFontOversample = 2;
const char* const kCartFiles[kCartPictures] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                               "cart_green.tga"};

// Code point ranges, inclusive pairs ending in 0.
constexpr ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
// ImGui keeps only a pointer to a range list until the atlas is built, so these must outlive
// merge_font.
constexpr ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0, 0x25FF,
                                     0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
#if CORVANE_IMWCHAR16
// A 16-bit atlas cannot hold the emoji planes: they are drawn as the fall-back box instead.
constexpr bool kEmojiInAtlas = false;
// A first entry of 0 makes merge_font skip the font.
constexpr ImWchar kEmojiRanges[] = {0};
#else
constexpr bool kEmojiInAtlas = true;
constexpr ImWchar kEmojiRanges[] = {0x1F300, 0x1F5FF, 0x1F600, 0x1F64F, 0x1F680, 0x1F6FF, 0x1F900, 0x1F9FF, 0};
#endif
constexpr ImWchar kReplacementChar = 0xFFFD;

std::string s_font_base, s_font_jp, s_font_symbols, s_font_emoji;

std::string img(const char* name) { return asset((std::string("assets/img/") + name).c_str()); }

LauncherTexture load(const std::string& path) { return launcher_texture_load(path.c_str()); }

// 24-bit pad pictures carry no alpha: their background colour is keyed out.
LauncherTexture load_pad_picture(const std::string& path)
{
    unsigned char header[kTgaHeaderBytes] = {};
    size_t got = 0;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        got = std::fread(header, 1, sizeof header, f);
        std::fclose(f);
    }
    // A missing or too short file leaves got below 18 and goes to the keyed loader, which returns
    // the empty texture when the file cannot be opened.
    if (got == sizeof header && header[kTgaBitsAt] == kTgaAlphaBits)
        return load(path);
    return launcher_texture_load_colorkey(path.c_str(), kPadColorKeyTolerance);
}

// Tested up front because ImGui asserts when a font file cannot be opened.
bool readable(const std::string& path)
{
    std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (f != nullptr)
        std::fclose(f);
    return f != nullptr;
}

bool empty_text(const char* s) { return s == nullptr || s[0] == '\0'; }

// MergeMode adds glyphs to the font added before it, so the base font must already be in the
// atlas. Where fonts overlap, the one added first keeps the character.
void merge_font(ImFontAtlas* atlas, const std::string& path, float size, const ImWchar* ranges, bool snap)
{
    if (!readable(path) || ranges[0] == 0)
        return;
    ImFontConfig cfg;
    cfg.MergeMode = true;
    cfg.OversampleH = cfg.OversampleV = kFontOversample;
    cfg.PixelSnapH = snap;
    atlas->AddFontFromFileTTF(path.c_str(), size, &cfg, ranges);
}

// Draws a hollow box into the atlas rectangle of the replacement character.
void paint_fallback_box(ImFontAtlas* atlas, int rect_index)
{
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Returns the atlas's own RGBA buffer, the one the GL backend uploads later, so what is
    // painted here reaches the texture.
    atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(rect_index);
    if (pixels == nullptr || r == nullptr || !r->IsPacked())
        return;
    for (int y = 0; y < r->Height; ++y)
        for (int x = 0; x < r->Width; ++x) {
            const bool edge = x == 0 || y == 0 || x == r->Width - 1 || y == r->Height - 1;
            unsigned char* p = pixels + (size_t(r->Y + y) * size_t(width) + size_t(r->X + x)) * 4;
            // White everywhere with only the alpha varying, so linear filtering does not darken
            // the outline.
            p[0] = p[1] = p[2] = 255;
            p[3] = edge ? 255 : 0;
        }
}

void build_style(const LauncherTheme& t)
{
    // Built from a fresh ImGuiStyle and assigned whole, so nothing from an earlier scale carries
    // over.
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(t.window_padding, t.window_padding);
    style.WindowRounding = style.ChildRounding = t.window_rounding;
    style.ChildBorderSize = 1.0f;
    style.FramePadding = style.ItemSpacing = ImVec2(t.pad, t.gap);
    style.FrameRounding = style.GrabRounding = t.frame_rounding;
    style.FrameBorderSize = 1.0f;
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = theme_color(t.text);
    c[ImGuiCol_TextDisabled] = theme_color(t.text_dim);
    c[ImGuiCol_WindowBg] = theme_color(t.bg);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = theme_color(t.panel);
    c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = theme_color(t.border);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = theme_color(t.control);
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ScrollbarGrabHovered] =
        c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] = theme_color(t.control_hover);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = theme_color(t.accent);
    // 1.86 has no link colour; the screens draw links in the theme's link colour themselves.
    c[ImGuiCol_NavHighlight] = theme_color(t.focus);
    ImGui::GetStyle() = style;
}

}  // namespace

std::string asset(const char* name)
{
    std::string n = name != nullptr ? name : "";
    for (char& c : n)
        if (c == '\\')
            c = '/';
    // A name such as "C:/art/x.tga" counts as absolute; "C:x.tga" lacks the slash and is treated
    // as relative.
    const bool drive = n.size() >= 3 && ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z')) && n[1] == ':' &&
                       n[2] == '/';
    if ((!n.empty() && n[0] == '/') || drive)
        return n;
    // SDL allocates this string and the caller releases it with SDL_free. When it is null, base is
    // empty and the name stays relative to the working directory.
    char* raw = SDL_GetBasePath();
    std::string base = raw != nullptr ? raw : "";
    SDL_free(raw);
    for (char& c : base)
        if (c == '\\')
            c = '/';
    if (!base.empty() && !n.empty() && base.back() != '/')
        base += '/';
    return base + n;
}

// Needs a non-null model, though its profile may be null. The globals are overwritten without
// being freed, so launcher_assets_free must run before a second load.
void launcher_assets_load(const LauncherModel* m)
{
    const LauncherSystemProfile* row = m->profile;
    g_boxart = load(!empty_text(m->boxart_path) ? asset(m->boxart_path) : asset("assets/img/boxart.tga"));
    g_pad = load_pad_picture(img(row != nullptr && !empty_text(row->pad_image) ? row->pad_image : "pad.tga"));
    g_pad_analog = row != nullptr && !empty_text(row->pad_image_analog) ? load(img(row->pad_image_analog))
                                                                        : LauncherTexture{};
    g_pad_digital = row != nullptr && !empty_text(row->pad_image_digital) ? load(img(row->pad_image_digital))
                                                                          : LauncherTexture{};
    // No profile or a null name gives the stock mark, while an empty name means no brand picture
    // at all.
    if (row == nullptr || row->brand_image == nullptr)
        g_brand = load(img("brand_mark.tga"));
    else
        g_brand = row->brand_image[0] != '\0' ? load(img(row->brand_image)) : LauncherTexture{};
    g_wordmark = row != nullptr && !empty_text(row->brand_image_2) ? load(img(row->brand_image_2)) : LauncherTexture{};
    for (int i = 0; i < kCartPictures; ++i)
        g_cart[i] = m->extra_slot_count > 0 ? load(img(kCartFiles[i])) : LauncherTexture{};
    g_verdict_ok = load(img("verdict_ok.tga"));
    g_verdict_warn = load(img("verdict_warn.tga"));
    g_verdict_bad = load(img("verdict_bad.tga"));
    g_verdict_none = load(img("verdict_none.tga"));
    g_memcard = load(img("memcard.tga"));
}

// Can be repeated, since launcher_texture_free zeroes each id and skips empty textures.
void launcher_assets_free()
{
    for (LauncherTexture* t : {&g_boxart, &g_pad, &g_pad_analog, &g_pad_digital, &g_brand, &g_verdict_ok,
                               &g_verdict_warn, &g_verdict_bad, &g_verdict_none, &g_memcard, &g_wordmark})
        launcher_texture_free(t);
    for (LauncherTexture& t : g_cart)
        launcher_texture_free(&t);
}

void launcher_fonts_resolve()
{
    s_font_base = asset("assets/fonts/LatoLatin-Regular.ttf");
    s_font_jp = asset("assets/fonts/NotoSansJP-Subset.ttf");
    s_font_symbols = asset("assets/fonts/NotoSansSymbols2-Regular.ttf");
    s_font_emoji = asset("assets/fonts/OpenMoji-black-glyf.ttf");
}

void apply_scale(const LauncherTheme& t)
{
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // Clear drops all fonts, so ImFont pointers taken earlier become invalid. ImGui locks the
    // atlas during a frame, so this must run between frames.
    atlas->Clear();
    ImFontConfig cfg;
    cfg.OversampleH = cfg.OversampleV = kFontOversample;
    ImFont* base = readable(s_font_base) ? atlas->AddFontFromFileTTF(s_font_base.c_str(), t.font_size, &cfg, kRanges)
                                         : nullptr;
    // Covers both an unreadable file and a failed load; the box glyph below needs a font to belong
    // to.
    if (base == nullptr) {
        ImFontConfig builtin;
        builtin.SizePixels = t.font_size;
        base = atlas->AddFontDefault(&builtin);
    }
    merge_font(atlas, s_font_jp, t.font_size, atlas->GetGlyphRangesJapanese(), false);
    merge_font(atlas, s_font_symbols, t.font_size, kSymbolRanges, true);
    if (kEmojiInAtlas)
        merge_font(atlas, s_font_emoji, t.font_size, kEmojiRanges, true);
    // Every character the atlas lacks (or, with 16-bit characters, cannot hold) shows this box.
    const int box_w = int(t.font_size * 0.5f), box_h = int(t.font_size * 0.7f);
    // ImGui takes U+FFFD as its fall-back glyph when the font has it. At font size 18 the box is 9
    // by 12 pixels (12.6 cut down), set 3.6 down, with an advance of 11.
    const int box = atlas->AddCustomRectFontGlyph(base, kReplacementChar, box_w, box_h, float(box_w) + 2.0f,
                                                  ImVec2(1.0f, t.font_size * 0.2f));
    // The order matters: Build gives the box its place, painting fills it, and only then is the
    // old texture replaced by one made from the new pixels.
    atlas->Build();
    paint_fallback_box(atlas, box);
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    build_style(t);
}
