/* Fixture programs: loaded at 0x80010000 like a game's PS-X EXE (or at __text_base when the link
   defines it), one loadable segment without the ELF headers, BSS bounds and the stack top for the
   start-up code and the EXE header. */
OUTPUT_ARCH(mips)
ENTRY(_start)

__stack_top = 0x801FFF00;

PHDRS
{
    load PT_LOAD;
}

SECTIONS
{
    . = DEFINED(__text_base) ? __text_base : 0x80010000;
    .text : { KEEP(*(.text.start)) *(.text .text.*) } :load
    .rodata : { *(.rodata .rodata.*) } :load
    .data : { *(.data .data.*) *(.sdata .sdata.*) } :load
    _gp = ALIGN(16) + 0x7FF0;
    .bss : {
        . = ALIGN(4);
        __bss_start = .;
        *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    } :load
    _end = .;
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.note.*) *(.gnu.attributes) *(.comment) *(.mdebug.*) }
}
