// How the module's own functions call each other.
#pragma once

// On i386 the module's functions take their first three arguments in
// registers, as 32-bit firmware commonly builds: stack pushes are most of the
// cost of a call. Only the module and its tests see this convention; what
// the firmware calls and is called through keeps the standard one
// (FABRIC_STANDARD_CALL in the public headers). The attribute sits on every
// declaration in the module's headers, so a test calling a module function
// or filling an operations slot uses the same convention as the module.
#if defined(__i386__)
#define FABRIC_INTERNAL_CALL __attribute__((regparm(3)))
#else
#define FABRIC_INTERNAL_CALL
#endif
