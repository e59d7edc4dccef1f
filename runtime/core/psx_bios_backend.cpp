#include "runtime/core/psx_bios_backend.h"

#include <cstring>

#include "runtime/core/memory.h"
#include "runtime/hle/bios_hle.h"

const PsxBiosBackend* psx_bios_active = nullptr;
PsxBiosImage psx_bios_image{};
const PsxBiosKernelBody* psx_bios_kernel_bodies = nullptr;
uint32_t psx_bios_kernel_body_count = 0;
PsxBiosLayout psx_bios_layout{};

namespace {

// Where the program's own image keeps the ROM copy of its shell, and how long the shell is.
inline constexpr uint32_t kShellRomOffset = 0xA500;
inline constexpr uint32_t kShellLength = 0x13D44;

}  // namespace

PsxBiosLayout psx_bios_layout_for(const PsxBiosImage& image)
{
    PsxBiosLayout layout{};
    if (image.shell_entry_phys != 0) {
        layout.shell_ram_lo = image.shell_entry_phys;
        layout.shell_ram_hi = image.shell_entry_phys + kShellLength;
        layout.shell_key_offset = kPsxBiosRomBase + kShellRomOffset - image.shell_entry_phys;
    }
    if (image.kbless_ram_hi > image.kbless_ram_lo) {
        layout.kernel_ram_lo = image.kbless_ram_lo;
        layout.kernel_ram_hi = image.kbless_ram_hi;
        layout.kernel_rom_phys_lo = kPsxBiosRomBase + image.kbless_rom_off;
        layout.kernel_rom_phys_hi = layout.kernel_rom_phys_lo + (image.kbless_ram_hi - image.kbless_ram_lo);
        layout.kernel_key_offset = layout.kernel_rom_phys_lo - image.kbless_ram_lo;
    }
    return layout;
}

const PsxBiosBackend* psx_bios_find(const char* image_id)
{
    if (image_id == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosImage* image = psx_bios_registry[i]->image;
        if (image != nullptr && image->image_id != nullptr && std::strcmp(image->image_id, image_id) == 0)
            return psx_bios_registry[i];
    }
    return nullptr;
}

const PsxBiosBackend* psx_bios_bundled()
{
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosImage* image = psx_bios_registry[i]->image;
        if (image != nullptr && image->bundled != 0)
            return psx_bios_registry[i];
    }
    return nullptr;
}

int32_t psx_bios_has_selectable()
{
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosImage* image = psx_bios_registry[i]->image;
        if (image != nullptr && image->bundled == 0)
            return 1;
    }
    return 0;
}

int32_t psx_bios_activate(const PsxBiosBackend* backend)
{
    if (backend == nullptr || backend->image == nullptr)
        return 0;
    psx_bios_active = backend;
    psx_bios_image = *backend->image;
    psx_bios_kernel_bodies = backend->kernel_bodies;
    psx_bios_kernel_body_count = backend->kernel_body_count;
    psx_bios_layout = psx_bios_layout_for(psx_bios_image);
    psx_bios_hle_configure(0, 0);
    return 1;
}
