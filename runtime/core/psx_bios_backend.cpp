/*
 * Selects one BIOS backend from the registry and forwards guest dispatches to it. Activation
 * publishes the backend's image, kernel bodies and address layout in globals that must change
 * together, so backends are switched only through it. Until a backend is active, dispatches do
 * nothing.
 */
#include "runtime/core/psx_bios_backend.h"

#include <cstring>

#include "runtime/core/memory_map.h"

const PsxBiosBackend* psx_bios_active = nullptr;
PsxBiosImage psx_bios_image{};
const PsxBiosKernelBody* psx_bios_kernel_bodies = nullptr;
uint32_t psx_bios_kernel_body_count = 0;
PsxBiosLayout psx_bios_layout{};
PsxBiosHleHook g_psx_bios_hle_hook = nullptr;
void (*g_psx_bios_hle_reset)() = nullptr;

namespace {

// Where the program's own image keeps the ROM copy of its shell, and how long the shell is: what a
// record without shell fields means.
inline constexpr uint32_t kShellRomOffset = 0xA500;
inline constexpr uint32_t kShellLength = 0x13D44;

}  // namespace

PsxBiosLayout psx_bios_layout_for(const PsxBiosImage& image)
{
    PsxBiosLayout layout{};
    if (image.shell_entry_phys != 0) {
        // An empty or reversed RAM range means the record has no shell fields, so the built-in
        // length and ROM offset apply, starting from the entry address.
        const bool own_layout = image.shell_ram_hi <= image.shell_ram_lo;
        layout.shell_ram_lo = own_layout ? image.shell_entry_phys : image.shell_ram_lo;
        layout.shell_ram_hi = own_layout ? image.shell_entry_phys + kShellLength : image.shell_ram_hi;
        const uint32_t rom_off = own_layout ? kShellRomOffset : image.shell_rom_off;
        // Added to a shell RAM address this gives its ROM address: for a RAM start of 0x30000 and
        // ROM offset 0xA500 it is 0x1FBDA500, and 0x30000 maps to 0x1FC0A500.
        layout.shell_key_offset = kPsxBiosRomBase + rom_off - layout.shell_ram_lo;
    }
    // Without a non-empty kernel range the kernel fields all stay 0.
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

const PsxBiosImage* psx_bios_active_image() { return psx_bios_active != nullptr ? psx_bios_active->image : nullptr; }

// The first match in registry order wins, so the order matters if several images are bundled.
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
    // A refused backend leaves the current selection untouched.
    if (backend == nullptr || backend->image == nullptr)
        return 0;
    psx_bios_active = backend;
    // The image is copied but the kernel bodies are only pointed to, so the backend's table must
    // stay alive while it is active.
    psx_bios_image = *backend->image;
    psx_bios_kernel_bodies = backend->kernel_bodies;
    psx_bios_kernel_body_count = backend->kernel_body_count;
    psx_bios_layout = psx_bios_layout_for(psx_bios_image);
    // Runs last, so the reset finds the new image and layout already in place.
    if (g_psx_bios_hle_reset != nullptr)
        g_psx_bios_hle_reset();
    return 1;
}

void psx_dispatch(CPUState* cpu, uint32_t pc)
{
    if (psx_bios_active != nullptr && psx_bios_active->dispatch != nullptr)
        psx_bios_active->dispatch(cpu, pc);
}

void psx_dispatch_call(CPUState* cpu, uint32_t pc, uint32_t return_address)
{
    if (psx_bios_active != nullptr && psx_bios_active->dispatch_call != nullptr)
        psx_bios_active->dispatch_call(cpu, pc, return_address);
}
