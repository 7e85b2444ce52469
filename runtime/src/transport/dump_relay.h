// Carries a handler's dump output to the descriptor a peer gave for it, so that a peer that never
// reads (or passed something that blocks) can hold up neither the handler nor its session.
#pragma once

#include <android/binder_status.h>

#include <cstddef>
#include <functional>

#include "transport/unique_fd.h"

namespace binder_host::transport {

// At most this much of one dump reaches the peer, within this long from its start; what the
// handler writes beyond either is read and discarded.
constexpr size_t kMaxDumpBytes = 4u << 20;
constexpr int kDumpTimeoutMs = 5000;

// Runs `write` with the write end of a pipe of ours. A relay thread drains the pipe and copies it
// to `peer` without ever blocking on it, until the bounds above are reached, the peer's descriptor
// breaks, or `sessionEnded` (asked every few milliseconds, and never once this returns) says the
// session closed or the peer left; from then on it discards. So the handler never blocks for
// longer than the bound and never sees EPIPE, and no SIGPIPE is raised in this process.
// Returns once the handler has returned and the output has been delivered or given up: the
// handler's status, or STATUS_NO_MEMORY (the handler not run) when no pipe or thread can be made.
[[nodiscard]] binder_status_t relayDump(UniqueFd peer, std::function<bool()> sessionEnded,
                                        const std::function<binder_status_t(int fd)>& write);

}  // namespace binder_host::transport
