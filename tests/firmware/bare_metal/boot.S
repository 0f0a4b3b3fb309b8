/*
 * The bare-metal host's machine-level pieces: the multiboot header and entry,
 * a flat GDT, the exception stubs and the real-mode trampoline that brings an
 * application processor into the same protected-mode world as the boot one.
 */
    .set MULTIBOOT_MAGIC, 0x1BADB002
    .set MULTIBOOT_FLAGS, 0x00000003   /* modules page-aligned, memory map wanted */
    .set CODE_SELECTOR, 0x08
    .set DATA_SELECTOR, 0x10
    .set STACK_SIZE, 16384

    /* The loader scans the first 8 KiB of the file for this; the linker script puts it first. */
    .section .multiboot, "a"
    .align 4
    .long MULTIBOOT_MAGIC, MULTIBOOT_FLAGS, -(MULTIBOOT_MAGIC + MULTIBOOT_FLAGS)

    .section .rodata
    .align 8
/* Flat 4 GiB code and data; accessed bits preset so the CPU never writes them back. */
gdt:
    .quad 0
    .quad 0x00CF9B000000FFFF
    .quad 0x00CF93000000FFFF
gdt_end:
gdt_descriptor:
    .word gdt_end - gdt - 1
    .long gdt

    .bss
    .align 16
    .globl boot_stack_bottom, boot_stack_top, ap_stack_bottom, ap_stack_top
boot_stack_bottom:
    .skip STACK_SIZE
boot_stack_top:
ap_stack_bottom:
    .skip STACK_SIZE
ap_stack_top:

    .macro load_data_segments
    mov $DATA_SELECTOR, %ax
    mov %ax, %ds
    mov %ax, %es
    mov %ax, %fs
    mov %ax, %gs
    mov %ax, %ss
    .endm

    .text
    .code32
    .globl _start
/* Multiboot leaves us in protected mode with EAX = magic, EBX = info, but with
   a GDT of its own that may already be overwritten: load ours first. */
_start:
    cli
    cld
    mov %eax, %esi
    mov %ebx, %ebp
    lgdt gdt_descriptor
    ljmp $CODE_SELECTOR, $1f
1:  load_data_segments
    /* The loader need not clear .bss; the stacks live there too, still unused. */
    mov $__bss_start, %edi
    mov $__bss_end, %ecx
    sub %edi, %ecx
    xor %eax, %eax
    rep stosb
    mov $boot_stack_top, %esp
    push %ebp
    push %esi
    call host_main
    jmp halt_forever

    .globl halt_forever
halt_forever:
    cli
    hlt
    jmp halt_forever

/* One 16-byte stub per exception vector 0 to 31; the host finds stub n at
   exception_stubs + 16 n. Vectors without an error code push a zero one, so
   every frame has the same layout: vector, error code, EIP, CS, EFLAGS. */
    .align 16
    .globl exception_stubs
exception_stubs:
    .set vector, 0
    .rept 32
    .align 16
    .if !((vector == 8) || ((vector >= 10) && (vector <= 14)) || (vector == 17) || (vector == 21) || (vector == 29) || (vector == 30))
    push $0
    .endif
    push $vector
    jmp exception_common
    .set vector, vector + 1
    .endr

exception_common:
    push %esp
    call exception_handler
    jmp halt_forever

/* An application processor starts in real mode at vector x 4 KiB, so its
   first instructions must lie in a page below 1 MiB: the host copies these
   bytes there. Everything they use is addressed relative to CS, and the GDT
   descriptor is repeated here because the one above lies beyond 64 KiB of any
   real-mode segment. */
    .code16
    .globl ap_trampoline, ap_trampoline_end
ap_trampoline:
    cli
    mov %cs, %ax
    mov %ax, %ds
    lgdtl ap_gdt_descriptor - ap_trampoline
    mov %cr0, %eax
    or $1, %eax
    mov %eax, %cr0
    ljmpl $CODE_SELECTOR, $ap_protected_mode
    .align 4
ap_gdt_descriptor:
    .word gdt_end - gdt - 1
    .long gdt
ap_trampoline_end:

    .code32
ap_protected_mode:
    load_data_segments
    mov $ap_stack_top, %esp
    call ap_main
    jmp halt_forever

    .section .note.GNU-stack, "", @progbits
