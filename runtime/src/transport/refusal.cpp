// The table of refusals.
#include "transport/refusal.h"

namespace binder_host::transport {

namespace {

// Maps each refusal of a connection to a stable short name, a binder status and a sentence for
// people. One constant table holds all three, and the lookups below go through the same search of
// it, so a new refusal needs only a new row. ABINDER_HOST_REFUSAL_NONE has no row, and each lookup
// chooses its own answer for a value without one. Nothing here changes at run time, so the lookups
// need no lock.
struct RefusalRow {
  ABinderHost_Refusal refusal;
  const char* name;
  // STATUS_WOULD_BLOCK marks the refusals for want of room, STATUS_TIMED_OUT the slow handshake;
  // the other rows deny permission.
  binder_status_t status;
  bool aboutCertificate;  // the words follow "the <owner>'s certificate"
  // A whole clause when aboutCertificate is false, else only a predicate such as "has expired".
  const char* words;
};

// clang-format off
constexpr RefusalRow kRefusals[] = {
    {ABINDER_HOST_REFUSAL_BUSY, "busy", STATUS_WOULD_BLOCK, false,
     "the server is busy with other connections in their handshake"},
    {ABINDER_HOST_REFUSAL_SESSIONS_FULL, "sessions-full", STATUS_WOULD_BLOCK, false,
     "the server serves as many sessions as it takes"},
    {ABINDER_HOST_REFUSAL_PEER_SHARE, "peer-share", STATUS_WOULD_BLOCK, false,
     "this peer holds its whole share of the server's sessions"},
    {ABINDER_HOST_REFUSAL_TOO_SLOW, "too-slow", STATUS_TIMED_OUT, false,
     "the handshake did not finish in time"},
    {ABINDER_HOST_REFUSAL_SPEAKS_TLS, "speaks-tls", STATUS_PERMISSION_DENIED, false,
     "the server speaks TLS and the client plain TCP"},
    {ABINDER_HOST_REFUSAL_SPEAKS_PLAIN, "speaks-plain", STATUS_PERMISSION_DENIED, false,
     "the server speaks plain TCP and the client TLS"},
    {ABINDER_HOST_REFUSAL_NO_CERTIFICATE, "no-certificate", STATUS_PERMISSION_DENIED, false,
     "the client presented no certificate"},
    {ABINDER_HOST_REFUSAL_UNKNOWN_ISSUER, "unknown-issuer", STATUS_PERMISSION_DENIED, true,
     "is not signed by a CA that is trusted there"},
    {ABINDER_HOST_REFUSAL_EXPIRED, "expired", STATUS_PERMISSION_DENIED, true, "has expired"},
    {ABINDER_HOST_REFUSAL_NOT_YET_VALID, "not-yet-valid", STATUS_PERMISSION_DENIED, true,
     "is not valid yet"},
    {ABINDER_HOST_REFUSAL_WRONG_USAGE, "wrong-usage", STATUS_PERMISSION_DENIED, true,
     "is not made for that side (its extended key usage)"},
    {ABINDER_HOST_REFUSAL_NOT_END_ENTITY, "not-end-entity", STATUS_PERMISSION_DENIED, true,
     "is a CA's certificate, which identifies no peer"},
    {ABINDER_HOST_REFUSAL_PIN_MISMATCH, "pin-mismatch", STATUS_PERMISSION_DENIED, true,
     "is not the pinned one (its SHA-256 fingerprint differs)"},
    {ABINDER_HOST_REFUSAL_NAME_MISMATCH, "name-mismatch", STATUS_PERMISSION_DENIED, true,
     "does not carry the name or address asked for"},
    {ABINDER_HOST_REFUSAL_BAD_CERTIFICATE, "bad-certificate", STATUS_PERMISSION_DENIED, true,
     "failed its checks"},
    {ABINDER_HOST_REFUSAL_BY_PEER, "refused-by-peer", STATUS_PERMISSION_DENIED, false,
     "the peer refused this side's certificate"},
    {ABINDER_HOST_REFUSAL_BAD_HANDSHAKE, "bad-handshake", STATUS_PERMISSION_DENIED, false,
     "the peer's first bytes are neither TLS nor this transport's"},
};
// clang-format on
static_assert(sizeof kRefusals / sizeof kRefusals[0] == ABINDER_HOST_REFUSAL_KINDS - 1,
              "a row for every refusal");

// Compares values instead of indexing, so the order of the rows is free and a number outside the
// enum gives null.
const RefusalRow* rowOf(ABinderHost_Refusal refusal) {
  for (const RefusalRow& row : kRefusals) {
    if (row.refusal == refusal) return &row;
  }
  return nullptr;
}

}  // namespace

// Null for a value without a row, ABINDER_HOST_REFUSAL_NONE included; otherwise a literal that is
// never freed.
const char* refusalName(ABinderHost_Refusal refusal) {
  const RefusalRow* row = rowOf(refusal);
  return row != nullptr ? row->name : nullptr;
}

// Never STATUS_OK: even ABINDER_HOST_REFUSAL_NONE gives STATUS_PERMISSION_DENIED, so success must
// be told apart before this call.
binder_status_t refusalStatus(ABinderHost_Refusal refusal) {
  const RefusalRow* row = rowOf(refusal);
  return row != nullptr ? row->status : STATUS_PERMISSION_DENIED;
}

// `owner` is read only for rows about a certificate and must not be null there: "server" with
// ABINDER_HOST_REFUSAL_EXPIRED gives "the server's certificate has expired".
std::string refusalWords(ABinderHost_Refusal refusal, const char* owner) {
  const RefusalRow* row = rowOf(refusal);
  if (row == nullptr) return "refused for a reason this side does not know";
  if (!row->aboutCertificate) return row->words;
  return std::string("the ") + owner + "'s certificate " + row->words;
}

// ABINDER_HOST_REFUSAL_BY_PEER has a row but is not accepted as a number from outside; it and
// unknown numbers become ABINDER_HOST_REFUSAL_NONE, which here means no usable reason.
ABinderHost_Refusal refusalFromWire(uint32_t value) {
  const auto refusal = static_cast<ABinderHost_Refusal>(value);
  return value != ABINDER_HOST_REFUSAL_BY_PEER && rowOf(refusal) != nullptr
             ? refusal
             : ABINDER_HOST_REFUSAL_NONE;
}

}  // namespace binder_host::transport
