// Reading a machine's hardware from its configuration space: the
// northbridges of bus 0 devices 0x18 to 0x1F give the processors and their
// links, the routing tables which links join which, the links' bus numbers
// where each IO chain answers, and the devices' HyperTransport blocks the
// chain's order and capabilities.
#pragma once

#include <string>

#include "dump/config_source.h"
#include "dump/imported_machine.h"

namespace dump {

// Throws ImportError when the source shows no northbridge function, or one
// of a processor family other than 0Fh and 10h.
ImportedMachine decode_machine(const ConfigSource& source);

// parse_dump, then decode_machine; the reader's notes come first. Throws
// DumpError or ImportError.
ImportedMachine import_dump(const std::string& text, const std::string& source_name);

}  // namespace dump
