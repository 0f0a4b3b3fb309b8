/*
 * The calling convention of everything that crosses the module's boundary:
 * fabric_init, the callbacks of PlatformConfig and the five platform
 * functions. On i386 they keep the standard convention (all arguments on the
 * stack) whatever the caller's build uses: firmware often builds with
 * -mregparm=3, and the module's own functions take register arguments. A host
 * defines its callbacks with FABRIC_STANDARD_CALL (the callback pointer types
 * carry it), and a C host its platform functions too (C, unlike C++, wants the
 * attribute of the declaration repeated on the definition).
 */
#ifndef FABRIC_CALLING_CONVENTION_H
#define FABRIC_CALLING_CONVENTION_H

#if defined(__i386__)
#define FABRIC_STANDARD_CALL __attribute__((regparm(0)))
#else
#define FABRIC_STANDARD_CALL
#endif

#endif /* FABRIC_CALLING_CONVENTION_H */
