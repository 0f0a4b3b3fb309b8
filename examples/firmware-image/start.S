/*
 * The image's entry. A multiboot header, so that a multiboot loader (the
 * emulator's -kernel among them) loads the image at its link address and
 * enters _start in 32-bit protected mode with flat segments; a stack of the
 * image's own; then the firmware's C code, which does not return.
 */
    .set MULTIBOOT_MAGIC, 0x1BADB002
    .set MULTIBOOT_FLAGS, 0
    .set STACK_SIZE, 16384

    /* The loader looks for the header in the first 8 KiB: the linker script puts it first. */
    .section .multiboot, "a"
    .align 4
    .long MULTIBOOT_MAGIC, MULTIBOOT_FLAGS, -(MULTIBOOT_MAGIC + MULTIBOOT_FLAGS)

    .bss
    .align 16
stack_bottom:
    .skip STACK_SIZE
stack_top:

    .text
    .code32
    .globl _start
_start:
    cli
    cld
    mov $stack_top, %esp
    call firmware_main
halt:
    hlt
    jmp halt

    .section .note.GNU-stack, "", @progbits
