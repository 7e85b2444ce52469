// The calling thread's failure note.
#include "transport/failure_note.h"

#include <new>

#include "transport/refusal.h"

namespace binder_host::transport {

namespace {

thread_local FailureNote tNote;
thread_local bool tNoted = false;

}  // namespace

void clearFailureNote() {
  tNote.reason.clear();
  tNote.refusal = ABINDER_HOST_REFUSAL_NONE;
  tNote.byPeer = false;
  tNoted = false;
}

void noteFailure(std::string reason, ABinderHost_Refusal refusal, bool byPeer) {
  if (tNoted) return;
  tNoted = true;
  tNote.reason = std::move(reason);
  tNote.refusal = refusal;
  tNote.byPeer = byPeer;
}

void noteRefusal(ABinderHost_Refusal refusal, bool byPeer, const char* self, const char* peer) {
  if (tNoted) return;
  try {
    // The certificate a check is about is the refused side's.
    const char* refused = byPeer ? self : peer;
    std::string reason = byPeer ? std::string("the ") + peer + " refused this " + self
                                : std::string("this ") + self + " refused the " + peer;
    noteFailure(reason + ": " + refusalWords(refusal, refused), refusal, byPeer);
  } catch (const std::bad_alloc&) {
    noteFailure(std::string(), refusal, byPeer);
  }
}

void noteHandshakeFailure(binder_status_t status, ABinderHost_Refusal refusal, bool byPeer,
                          const char* stage, const char* alert, const char* detail) {
  if (tNoted) return;
  try {
    if (refusal == ABINDER_HOST_REFUSAL_BY_PEER) {
      noteFailure(std::string("the server refused this client's certificate (TLS alert: ") +
                      (alert != nullptr ? alert : "?") + ")",
                  refusal, true);
    } else if (refusal != ABINDER_HOST_REFUSAL_NONE) {
      noteRefusal(refusal, byPeer, "client", "server");
    } else if (status == STATUS_WOULD_BLOCK) {
      noteFailure("the server refused this client", refusal, true);
    } else if (status == STATUS_TIMED_OUT) {
      noteFailure(std::string("the server did not finish ") + stage + " in time");
    } else if (status == STATUS_DEAD_OBJECT) {
      noteFailure(std::string("the server closed the connection during ") + stage);
    } else if (status == STATUS_PERMISSION_DENIED) {
      noteFailure(std::string(stage) +
                  " failed: " + (detail != nullptr ? detail : "no reason given"));
    }
  } catch (const std::bad_alloc&) {
  }
}

const FailureNote& failureNote() {
  return tNote;
}

}  // namespace binder_host::transport
