/* The shell of our test BIOS linked on its own for the moved layout (bios_moved.ld): it runs from
   RAM 0x80050000 and calls the ROM's routines at the addresses of the ROM it is linked against. Its
   image fills the 256 bytes the ROM reserves for it. */
OUTPUT_ARCH(mips)
ENTRY(shell_main)

SECTIONS
{
    .shell 0x80050000 : { KEEP(*(.shell)) . = 0x100; }
    ASSERT(shell_main == 0x80050000, "the shell's entry is not where the ROM enters it")
    /DISCARD/ : { *(.text) *(.data) *(.bss) *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.note.*) *(.gnu.attributes) *(.comment) }
}
