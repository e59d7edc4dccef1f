/* Our test BIOS: a 512 KiB ROM laid out as the program's own image record expects. Reset code and
   ROM routines run in place from 0xBFC00000; the shell is stored at ROM 0xBFC0A500 and runs from
   RAM 0x80030000; the kernel is stored at ROM offset 0x1E4D4 and runs from RAM 0x80000500 (it must
   end below 0x80004BA0). Kernel data lies in RAM above the kernel code, below the game's text. */
OUTPUT_ARCH(mips)
ENTRY(rom_reset)

INCLUDE bios_kernel_data.ld

SECTIONS
{
    .text 0xBFC00000 : { KEEP(*(.text.reset)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    ASSERT(. <= 0xBFC0A500, "ROM code runs into the shell's ROM copy")
    .shell 0x80030000 : AT(0xBFC0A500) { shell_start = .; KEEP(*(.shell)) }
    shell_end = .;
    .kernel 0x80000500 : AT(0xBFC1E4D4) { kernel_start = .; KEEP(*(.kernel)) }
    kernel_end = .;
    ASSERT(kernel_end <= 0x80004BA0, "the kernel does not fit its RAM window")
    /* The last word of the 512 KiB ROM, so that the image written from this file is whole. */
    .rom_end 0xBFC7FFFC : AT(0xBFC7FFFC) { LONG(0) }
    /DISCARD/ : { *(.data) *(.bss) *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.note.*) *(.gnu.attributes) *(.comment) }
}
