// Draws the launcher's artwork into a folder (the assets/img folder beside a program that runs the
// launcher): the box art, the pad pictures, the brand mark, the memory card, the cartridges and the
// disc verdict icons. Every picture is made here from plain shapes; nothing is copied.
// Usage: corvane_launcher_art <folder>
#include <cstdio>
#include <string>

#include "tools/launcher_art/art_canvas.h"

namespace {

constexpr ArtColor kShell{0xD9, 0xDC, 0xE3, 0xFF}, kShellEdge{0x9A, 0xA0, 0xAD, 0xFF}, kShellDark{0x3C, 0x42, 0x4F, 0xFF};
constexpr ArtColor kStick{0x2A, 0x2E, 0x37, 0xFF}, kStickTop{0x4A, 0x50, 0x5C, 0xFF};
constexpr ArtColor kFaceA{0x5F, 0xA8, 0xFF, 0xFF}, kFaceB{0xFF, 0x6B, 0x6B, 0xFF}, kFaceC{0xFF, 0x7E, 0xB6, 0xFF},
                   kFaceD{0x4D, 0xD6, 0x9E, 0xFF};
constexpr ArtColor kCase{0x1E, 0x22, 0x2C, 0xFF}, kCaseHi{0x2F, 0x35, 0x43, 0xFF}, kDiscSilver{0xC8, 0xCE, 0xD8, 0xFF},
                   kDiscSheen{0xEE, 0xF1, 0xF6, 0xFF}, kDiscHub{0x8C, 0x93, 0xA1, 0xFF};
constexpr ArtColor kGold{0xFF, 0xD2, 0x4D, 0xFF}, kWhite{0xFF, 0xFF, 0xFF, 0xFF};
constexpr ArtColor kOk{0x3F, 0xB9, 0x6B, 0xFF}, kWarn{0xF2, 0xA9, 0x3B, 0xFF}, kBad{0xF1, 0x52, 0x52, 0xFF},
                   kNone{0x7F, 0x87, 0x96, 0xFF};

// The pad: a body with two grips, a d-pad, four face buttons, start and select, and (analog) two sticks.
ArtCanvas pad(bool sticks)
{
    ArtCanvas c(480, 300);
    // Every outline first and every fill over them, so body and grips read as one shell.
    c.round_rect(60, 40, 420, 190, 70, kShellEdge);
    for (const float x : {60.0f, 300.0f})
        c.round_rect(x, 120, x + 120, 290, 58, kShellEdge);
    c.round_rect(64, 44, 416, 186, 66, kShell);
    for (const float x : {60.0f, 300.0f})
        c.round_rect(x + 4, 124, x + 116, 286, 54, kShell);
    c.round_rect(105, 78, 127, 152, 4, kShellDark);  // d-pad
    c.round_rect(79, 104, 153, 126, 4, kShellDark);
    const float fx = 360, fy = 115, step = 30;
    c.disc(fx, fy - step, 15, kFaceD);
    c.disc(fx + step, fy, 15, kFaceB);
    c.disc(fx, fy + step, 15, kFaceA);
    c.disc(fx - step, fy, 15, kFaceC);
    c.round_rect(196, 105, 226, 117, 6, kShellDark);  // select, start
    c.round_rect(254, 105, 284, 117, 6, kShellDark);
    if (sticks)
        for (const float x : {185.0f, 295.0f}) {
            c.disc(x, 175, 30, kStick);
            c.disc(x, 175, 20, kStickTop);
        }
    return c;
}

// A disc case seen from the front, with the disc showing through its window.
ArtCanvas boxart()
{
    ArtCanvas c(320, 320);
    c.round_rect(20, 20, 300, 300, 16, kCase);
    c.round_rect(20, 20, 48, 300, 8, kCaseHi);  // the spine
    c.disc(174, 160, 112, kDiscSilver);
    c.ring(174, 160, 84, 18, kDiscSheen);
    c.disc(174, 160, 30, kDiscHub);
    c.punch(174, 160, 12);
    return c;
}

// The brand mark: three gold arcs around a dot, like a disc spinning up.
ArtCanvas brand()
{
    ArtCanvas c(128, 128);
    c.ring(64, 64, 52, 8, kGold);
    c.ring(64, 64, 34, 8, kWhite);
    c.disc(64, 64, 12, kGold);
    c.punch(64, 64, 4);
    return c;
}

// A memory card: a body with a cut corner, a label and its contacts.
ArtCanvas memcard()
{
    ArtCanvas c(96, 128);
    c.round_rect(10, 8, 86, 120, 8, kShellEdge);
    c.round_rect(14, 12, 82, 116, 6, kShell);
    c.round_rect(22, 24, 74, 70, 4, kFaceA);
    for (int i = 0; i < 6; ++i)
        c.round_rect(20 + float(i) * 10, 96, 26 + float(i) * 10, 112, 1, kShellDark);
    return c;
}

ArtCanvas cartridge(ArtColor body)
{
    ArtCanvas c(128, 128);
    c.round_rect(14, 10, 114, 118, 10, body);
    c.round_rect(28, 22, 100, 78, 6, kWhite);
    c.round_rect(30, 92, 98, 106, 3, kShellDark);
    return c;
}

enum class Mark { kCheck, kExclaim, kCross, kDash };

ArtCanvas verdict(ArtColor colour, Mark mark)
{
    ArtCanvas c(64, 64);
    c.disc(32, 32, 28, colour);
    switch (mark) {
    case Mark::kCheck:
        c.stroke(19, 33, 28, 42, 7, kWhite);
        c.stroke(28, 42, 45, 22, 7, kWhite);
        break;
    case Mark::kExclaim:
        c.stroke(32, 17, 32, 36, 7, kWhite);
        c.disc(32, 46, 4.5f, kWhite);
        break;
    case Mark::kCross:
        c.stroke(21, 21, 43, 43, 7, kWhite);
        c.stroke(43, 21, 21, 43, 7, kWhite);
        break;
    case Mark::kDash:
        c.stroke(20, 32, 44, 32, 7, kWhite);
        break;
    }
    return c;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvane_launcher_art <folder>\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    const struct {
        const char* name;
        ArtCanvas picture;
    } pictures[] = {
        {"boxart.tga", boxart()},
        {"pad.tga", pad(true)},
        {"pad_analog.tga", pad(true)},
        {"pad_digital.tga", pad(false)},
        {"brand_psx.tga", brand()},
        {"brand_mark.tga", brand()},
        {"memcard.tga", memcard()},
        {"cart_empty.tga", cartridge(kNone)},
        {"cart_red.tga", cartridge(kBad)},
        {"cart_blue.tga", cartridge(kFaceA)},
        {"cart_yellow.tga", cartridge(kGold)},
        {"cart_green.tga", cartridge(kOk)},
        {"verdict_ok.tga", verdict(kOk, Mark::kCheck)},
        {"verdict_warn.tga", verdict(kWarn, Mark::kExclaim)},
        {"verdict_bad.tga", verdict(kBad, Mark::kCross)},
        {"verdict_none.tga", verdict(kNone, Mark::kDash)},
    };
    for (const auto& p : pictures)
        if (!p.picture.write_tga(dir + p.name)) {
            std::fprintf(stderr, "corvane_launcher_art: cannot write %s%s\n", dir.c_str(), p.name);
            return 1;
        }
    return 0;
}
