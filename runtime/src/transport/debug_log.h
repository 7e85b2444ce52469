// Lines on stderr, only with BINDER_HOST_DEBUG=1, that say why the transport ended a session or
// turned a connection away: the library writes nothing otherwise.
#pragma once

namespace binder_host::transport {

bool debugLogging();
// One line, "binder_host: " and the formatted text, when debugLogging().
void debugLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace binder_host::transport
