// One run of fabric_init on hostile hardware: the input builds a model board
// (processors, coherent links, IO chains) whose routing the module programs
// as on a real machine, and then decides every answer the module gets: CPUID,
// the two MSRs, each read of port 0xCFC (the model's answer or another), and
// every callback's answer. The run fails, by abort, on any of:
//  - more configuration accesses than kAccessBound (access_bound.h);
//  - an allocation while module code runs;
//  - MSR 0xC001001F not what it was before the run;
//  - the PlatformConfig, or the host tables it names, changed;
//  - a configuration address with bits 31:28 or 1:0 set at port 0xCF8 (the
//    port's own form: enable bit 31 set, bits 30:28 and 1:0 clear);
//  - a register at 0x100 or above addressed without the extended enable;
//  - an event whose payload length or class is not the documented one;
//  - a callback called with an argument outside its documented range.
//
// Input, read one byte at a time from the end (FuzzedDataProvider's integer
// order; write_seed() in hostile_seeds.h lays it out); once it runs out
// every answer is 0, which means "as the model answers":
//   family (0: 10h model 2, 1: 10h model 8, 2: 0Fh), processors - 1,
//   per processor: cores, capacity field, southbridge link, clock byte,
//   joins, then per join: position a, link a, position b, link b,
//   chains, then per chain: position, link, devices, per device: a flags byte,
//   bus_start, bus_max, bus_increment, two bytes of callback enables,
//   graphs of a host topology list, per graph N and N x N cells,
//   CPUID 0x80000008 ECX (4 bytes), APIC base byte, MSR 0xC001001F (8 bytes),
//   the reads of 0xCFC answered otherwise: a count, then per read its number
//   (3 bytes), a mode (1 the model's answer XOR a word, 2 a word, 3 all ones)
//   and the word (4 bytes); every other read gets the model's answer;
//   then the callbacks' answers, in the order the callbacks are called.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Runs one input; aborts with a message on a failed check.
void run_hostile_hardware(const uint8_t* data, size_t size);

}  // namespace fuzz
