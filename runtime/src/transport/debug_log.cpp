// The runtime's lines on stderr: BINDER_HOST_DEBUG read once, each line written whole.
#include "transport/debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace binder_host::transport {

bool debugLogging() {
  static const bool on = [] {
    const char* value = std::getenv("BINDER_HOST_DEBUG");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
  }();
  return on;
}

namespace {

void writeLine(const char* format, va_list args) {
  char line[512];
  const int n = std::vsnprintf(line, sizeof line, format, args);
  if (n < 0) return;
  // One write for the whole line, so that lines of several threads do not interleave.
  std::fprintf(stderr, "binder_host: %s\n", line);
}

}  // namespace

void debugLine(const char* format, ...) {
  if (!debugLogging()) return;
  va_list args;
  va_start(args, format);
  writeLine(format, args);
  va_end(args);
}

void noticeLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeLine(format, args);
  va_end(args);
}

}  // namespace binder_host::transport
