// A configuration-space source written as `lspci -xxxx` prints it, so that
// pciutils (`lspci -F FILE`) and this library's own reader take the model's
// result as they take a real machine's dump.
#pragma once

#include <string>

#include "dump/config_source.h"

namespace dump {

// Every function the source shows, in bus, device and function order: its
// address line, then its bytes in rows of 16 (as many as the source shows:
// 256, or 4096 with the extended registers), then an empty line.
std::string write_lspci(const ConfigSource& source);

}  // namespace dump
