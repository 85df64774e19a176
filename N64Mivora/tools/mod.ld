/* Lays a mod's objects out as one code-and-data section followed by its zero-filled part.
   The address is where the fixtures are linked; the loader may place the section elsewhere. */
SECTIONS
{
    . = 0x81000000;
    .text : {
        *(.text .text.*)
        *(.rodata .rodata.*)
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
    /DISCARD/ : { *(.comment) *(.pdr) *(.gnu.attributes) *(.mdebug.*) *(.note.*) }
}
