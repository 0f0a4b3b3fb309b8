/* The bare-metal image: loaded by a multiboot loader at 1 MiB, the first
   address above the real-mode memory and BIOS areas. */
ENTRY(_start)

PHDRS {
  text PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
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
  .bss : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    __bss_end = .;
  } :data

  /DISCARD/ : { *(.note .note.*) *(.comment) *(.eh_frame .eh_frame_hdr) }
}
