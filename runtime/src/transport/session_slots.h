// Who may open one more session on a server: one policy for every kind of server. Each peer (a
// local user, a TLS certificate, a plain TCP client's address) holds at most its share, so that no
// peer can take every session from the others; peers the server trusts as itself hold no share.
#pragma once

#include <binder_host/transport.h>

#include <cstddef>

namespace binder_host::transport {

// `sessions` the server has now, `ofPeer` of them this peer's.
inline bool hasSessionRoom(size_t sessions, size_t ofPeer, bool trusted) {
  if (sessions >= ABINDER_HOST_MAX_SESSIONS_PER_SERVER) return false;
  return trusted || ofPeer < ABINDER_HOST_MAX_SESSIONS_PER_UID;
}

}  // namespace binder_host::transport
