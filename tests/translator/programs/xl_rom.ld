/* The translator's BIOS fixture ROM: reset code and ROM routines at 0xBFC00000, a shell that runs
   in RAM from 0x80030000 but is stored in the ROM at 0xBFC0A500, and a kernel that runs in RAM from
   0x80000500 but is stored at ROM offset 0x1E4D4, where the program's own BIOS image keeps them. */
OUTPUT_ARCH(mips)
ENTRY(xl_reset)

SECTIONS
{
    .text 0xBFC00000 : { KEEP(*(.text.reset)) *(.text .text.*) }
    .shell 0x80030000 : AT(0xBFC0A500) { KEEP(*(.shell)) }
    .kernel 0x80000500 : AT(0xBFC1E4D4) { KEEP(*(.kernel)) }
    /* The last word of the 512 KiB ROM, so that the image written from this file is whole. */
    .rom_end 0xBFC7FFFC : AT(0xBFC7FFFC) { LONG(0) }
    /DISCARD/ : { *(.data) *(.bss) *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.note.*) *(.gnu.attributes) *(.comment) }
}
