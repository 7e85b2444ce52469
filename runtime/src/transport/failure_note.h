// Why the calling thread's last connect or serve failed, beyond its status: set where the cause
// is known (a refused hello, a certificate check, an option), read by
// ABinderHost_lastFailureReason. The first note after clearFailureNote() stands: it is the closest
// to the cause, and the layers above it only know that something below failed.
#pragma once

#include <binder_host/transport.h>

#include <string>

namespace binder_host::transport {

struct FailureNote {
  std::string reason;
  ABinderHost_Refusal refusal = ABINDER_HOST_REFUSAL_NONE;
  bool byPeer = false;
};

void clearFailureNote();
void noteFailure(std::string reason, ABinderHost_Refusal refusal = ABINDER_HOST_REFUSAL_NONE,
                 bool byPeer = false);
// A refusal, in the words of refusal.h: by the peer ("the server refused this client: ...") or
// by this side ("this client refused the server: ..."). `self` and `peer` name the two sides.
void noteRefusal(ABinderHost_Refusal refusal, bool byPeer, const char* self, const char* peer);
// Why a client's `stage` ("the TLS handshake", "the handshake") failed with `status`: the
// refusal when there was one (by the server, or by this client), else what the status tells;
// `alert` and `detail` (may be null) are OpenSSL's words of an alert and of a failure.
void noteHandshakeFailure(binder_status_t status, ABinderHost_Refusal refusal, bool byPeer,
                          const char* stage, const char* alert = nullptr,
                          const char* detail = nullptr);
const FailureNote& failureNote();

}  // namespace binder_host::transport
