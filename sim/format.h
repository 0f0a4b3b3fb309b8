// printf-style text for the model's fault messages and check reports.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace sim {

__attribute__((format(printf, 1, 2))) inline std::string format(const char* pattern, ...) {
  char buffer[256];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(buffer, sizeof buffer, pattern, args);
  va_end(args);
  return buffer;
}

}  // namespace sim
