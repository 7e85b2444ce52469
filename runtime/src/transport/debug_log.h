// Lines on stderr from the runtime. Debug lines, only with BINDER_HOST_DEBUG=1, say why the
// transport ended a session or turned a connection away; notices are the few lines an operator
// must see without asking (a server turning clients away, a recording that lost data), each
// written by its caller at a bounded rate.
#pragma once

namespace binder_host::transport {

bool debugLogging();
// One line, "binder_host: " and the formatted text, when debugLogging().
void debugLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One line, "binder_host: " and the formatted text, always.
void noticeLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace binder_host::transport
