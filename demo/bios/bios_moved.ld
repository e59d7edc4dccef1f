/* Our test BIOS in another layout, as a BIOS of the same family may lay out its ROM: the kernel is
   stored at ROM offset 0x40000 and runs from RAM 0x80002000; the shell is linked on its own
   (shell_moved.ld), runs from RAM 0x80050000 and is held in the ROM at 0xBFC60000 as the bytes of a
   reserved section, which the build fills with the shell's image. */
OUTPUT_ARCH(mips)
ENTRY(rom_reset)

INCLUDE bios_kernel_data.ld

/* The shell's RAM window, entered at its first word, and the size of its image (shell_moved.ld
   checks both). */
shell_start = 0x80050000;
shell_end = shell_start + 0x100;

SECTIONS
{
    .text 0xBFC00000 : { KEEP(*(.text.reset)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    ASSERT(. <= 0xBFC40000, "ROM code runs into the kernel's ROM copy")
    .kernel 0x80002000 : AT(0xBFC40000) { kernel_start = .; KEEP(*(.kernel)) }
    kernel_end = .;
    ASSERT(kernel_end <= 0x80008000, "the kernel runs into its data")
    .shell_image 0xBFC60000 : AT(0xBFC60000) { LONG(0) . = 0x100; }
    /* The last word of the 512 KiB ROM, so that the image written from this file is whole. */
    .rom_end 0xBFC7FFFC : AT(0xBFC7FFFC) { LONG(0) }
    /DISCARD/ : { *(.shell) *(.data) *(.bss) *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.note.*) *(.gnu.attributes) *(.comment) }
}
