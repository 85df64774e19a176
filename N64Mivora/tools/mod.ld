/* Lays a mod's objects out as a mod author's build does: code, read-only data, data and the
   zero-filled part each in a section of its own. The address is where the fixtures are
   linked; the loader may place each section elsewhere. */
SECTIONS
{
    . = 0x81000000;
    .text : {
        *(.text .text.*)
        . = ALIGN(16);
    }
    .rodata : {
        *(.rodata .rodata.*)
        . = ALIGN(16);
    }
    .data : {
        *(.data .data.*)
        *(.sdata .sdata.*)
        . = ALIGN(16);
    }
    .bss : {
        *(.sbss .sbss.*)
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(16);
    }
    /DISCARD/ : { *(.comment) *(.pdr) *(.gnu.attributes) *(.mdebug.*) *(.note.*) *(.reginfo) *(.MIPS.abiflags) }
}
