/* The image at 1 MiB, above the real-mode memory and the BIOS areas: code
   and constants in one read-only segment, the multiboot header first; the
   stack in a writable one. Nothing of the C library or start files is linked. */
ENTRY(_start)

PHDRS {
  text PT_LOAD FLAGS(5); /* read, execute */
  data PT_LOAD FLAGS(6); /* read, write */
}

SECTIONS {
  . = 1M;
  .text : {
    KEEP(*(.multiboot))
    *(.text .text.*)
  } :text
  .rodata : { *(.rodata .rodata.*) } :text

  . = ALIGN(4096);
  .data : { *(.data .data.*) } :data
  .bss : { *(.bss .bss.* COMMON) } :data

  /DISCARD/ : { *(.note .note.*) *(.comment) *(.eh_frame .eh_frame_hdr) }
}
