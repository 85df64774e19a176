/* The camera mod's image: one section at the mods' base address holding code and read-only data,
   then the zero-filled state. The register-usage and ABI notes the compiler adds are not part of
   the image. */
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
    /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.comment) *(.pdr) *(.gnu.attributes) *(.mdebug.*) *(.note.*) }
}
