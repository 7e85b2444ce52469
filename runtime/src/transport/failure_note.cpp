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

const FailureNote& failureNote() {
  return tNote;
}

}  // namespace binder_host::transport
