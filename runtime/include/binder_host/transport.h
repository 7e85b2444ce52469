// Host-only API of the binder runtime: carries binder transactions between processes over
// Unix domain sockets. A service serves a root binder at a socket path; a client connects to the
// path and gets that root as a remote AIBinder; two processes joined by socketpair(2) (a test, a
// fork) join both ends the same way. Everything else goes through the ordinary NDK calls.
//
// A service:
//   ABinderHost_Server* server = NULL;
//   if (ABinderHost_serve("/run/chip.sock", root, 0, &server) != STATUS_OK) ...;
//   ABinderHost_Server_wait(server);  // until ABinderHost_Server_stop (e.g. from a signal)
//   ABinderHost_Server_delete(server);
// A client:
//   AIBinder* root = NULL;
//   if (ABinderHost_connect("/run/chip.sock", &root) != STATUS_OK) ...;
//   ... AIBinder_associateClass(root, clazz), transactions ...
//   AIBinder_decStrong(root);
//
// Threads. Incoming two-way transactions run on threads of the session, several at once (one per
// concurrent caller of the peer). Incoming one-way transactions run one at a time, in the order
// the peer sent them, on a thread of the session's own; the thread that reads the session never
// runs a handler, so replies, releases and new channels keep flowing whatever the handlers do, and
// two processes whose handlers call each other (one-way or two-way, nested or not) never wait on
// each other through the transport. A two-way call made by a handler back to the process that is
// calling it runs on that caller's waiting thread. Handlers must not delete the server that runs
// them.
//
// One-way flow. One-way transactions that have reached a process but not yet run are bounded per
// session by ABINDER_HOST_MAX_PENDING_ONEWAY_BYTES (counted as frame bytes: each transaction's
// data, plus 16 bytes a binder and 32 bytes a transaction). The sender keeps count, so the bound
// is never reached in the receiver: a one-way call that would go past it
// - from a thread that is serving a transaction (a handler) or is one of a session's own threads,
//   fails at once with STATUS_WOULD_BLOCK: such a thread never waits, as the peer may be waiting on
//   it;
// - from any other thread, waits until the peer has run enough, or until the thread's call
//   timeout (ABinderHost_setThreadCallTimeout): STATUS_TIMED_OUT, and nothing is sent.
// A one-way call otherwise returns once it is queued: it never waits on a peer that reads slowly.
// A peer that sends past the bound anyway is treated as broken and its session is closed.
//
// Deadlines. Without a timeout, a two-way call waits as long as the peer lives, as on a device.
// With ABinderHost_setThreadCallTimeout, the thread's connects, two-way calls (with any nested
// calls served meanwhile) and waits for one-way room each end by STATUS_TIMED_OUT once the
// timeout has passed since they began; the call's channel is dropped, so a reply that comes later
// is never taken for another call's. The session goes on.
//
// Waiting for a reply. A caller watches its channel for up to 50 microseconds before it sleeps,
// so that a quick handler's reply is taken as it lands rather than through a wake-up, which
// costs both processes more than that. A channel whose replies come later stops watching (and
// tries again after exponentially more calls), and nobody watches while more than a quarter of
// the machine's CPUs' worth of calls wait at once. BINDER_HOST_REPLY_SPIN_US sets the time in
// microseconds (0 turns it off, at most 1000); a machine with one CPU never watches.
//
// Limits. Each is enforced on both sides of a session, so a peer cannot push past it:
// - ABINDER_HOST_MAX_TRANSACTION_SIZE: the data of one request or reply parcel. A larger parcel is
//   refused on the sending side with STATUS_FAILED_TRANSACTION and nothing is sent (a reply that
//   is too large reaches the caller as STATUS_FAILED_TRANSACTION); a peer that sends a
//   larger frame anyway is treated as broken and its session is closed.
// - ABINDER_HOST_MAX_OBJECTS_PER_TRANSACTION: binders in one parcel; as for the size.
// - ABINDER_HOST_MAX_SESSIONS_PER_SERVER: clients connected to one server at once. One more
//   is refused at the handshake: its ABinderHost_connect returns STATUS_WOULD_BLOCK; the server
//   goes on serving the others.
// - ABINDER_HOST_MAX_SESSIONS_PER_UID: sessions of one user of another uid than the server's
//   (root's and the server's own user's are bounded only by the server's limit), so that no user
//   can take every session from the others; one more is refused the same way.
// - A connection holds no session until its hello has arrived: until then it costs the server a
//   descriptor and no thread. ABINDER_HOST_MAX_PENDING_HELLOS such connections wait at once, at
//   most ABINDER_HOST_MAX_PENDING_HELLOS_PER_UID of one user; for one more, the oldest waiting
//   connection of that user (or, when all places are taken, the oldest of all) is refused. A
//   connection whose hello has not arrived within ABINDER_HOST_HELLO_TIMEOUT_MS (or whose peer
//   shuts down its writing before a whole hello) is refused, and one whose handshake then takes
//   longer than that again is closed. A refused client's
//   ABinderHost_connect returns STATUS_WOULD_BLOCK (STATUS_TIMED_OUT when it was too slow), a
//   closed one's STATUS_DEAD_OBJECT. Each refusal says why in the refused hello, and is counted
//   and written on stderr as "Refusals" below says.
// - ABINDER_HOST_MAX_THREADS_PER_SESSION: threads that serve two-way calls of one peer at once
//   (besides the one thread that reads the session's one-way calls in order). A process makes at
//   most this many concurrent two-way calls to one peer; a further caller waits until one of them
//   returns (a call made by a handler back to its caller never waits: it reuses the caller's
//   thread). A peer that asks for more threads is treated as broken and its session is closed.
//
// A session ends when either side closes it (ABinderHost_disconnect, ABinderHost_Server_stop),
// exits or dies, or sends a malformed frame. Then every call waiting on it returns
// STATUS_DEAD_OBJECT, later calls on its binders return STATUS_DEAD_OBJECT, AIBinder_isAlive gives
// false, each linked death recipient is called once, and every local binder that the peer held is
// released. Writes to a dead peer never raise SIGPIPE.

#pragma once

#include <android/binder_ibinder.h>
#include <android/binder_status.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// The version of the wire protocol; peers of different versions refuse each other at the greeting.
#define ABINDER_HOST_PROTOCOL_VERSION 2

#define ABINDER_HOST_MAX_TRANSACTION_SIZE (1024 * 1024)
#define ABINDER_HOST_MAX_OBJECTS_PER_TRANSACTION 1024
#define ABINDER_HOST_MAX_SESSIONS_PER_SERVER 256
#define ABINDER_HOST_MAX_SESSIONS_PER_UID 64
#define ABINDER_HOST_MAX_PENDING_HELLOS 64
#define ABINDER_HOST_MAX_PENDING_HELLOS_PER_UID 16
#define ABINDER_HOST_HELLO_TIMEOUT_MS 2000
#define ABINDER_HOST_MAX_THREADS_PER_SESSION 16
#define ABINDER_HOST_MAX_PENDING_ONEWAY_BYTES (2 * 1024 * 1024)

typedef struct ABinderHost_Server ABinderHost_Server;

// Listens on the Unix socket at `path` and gives `root` (a local binder; the server holds a
// strong reference until it stops) to every client that connects. `mode` is the permission
// of the socket file; 0 means 0600 (the own user only). A stale socket file at `path` (nobody
// answers it) is replaced; a path that is not a socket is never removed: STATUS_BAD_VALUE. When
// a live server answers at `path`: STATUS_ALREADY_EXISTS. The path is never seen bound but not
// yet listening: the socket listens under a temporary name in the same directory and is then
// renamed into place, while an flock(2) on the directory keeps other starting servers out
// (STATUS_WOULD_BLOCK when someone holds it for more than 2 s). Other failures give
// STATUS_BAD_VALUE for a null or too long argument, STATUS_PERMISSION_DENIED, or
// STATUS_UNKNOWN_ERROR.
BINDER_HOST_API binder_status_t ABinderHost_serve(const char* path, AIBinder* root, uint32_t mode,
                                                  ABinderHost_Server** outServer);

// Asks the server to stop: it stops accepting, removes its socket file and closes its sessions.
// Returns at once; safe to call from a signal handler and more than once.
BINDER_HOST_API void ABinderHost_Server_stop(ABinderHost_Server* server);

// Blocks until the server has stopped and every thread of its sessions has finished.
BINDER_HOST_API void ABinderHost_Server_wait(ABinderHost_Server* server);

// Stops the server, waits for it and frees it. Null is allowed.
BINDER_HOST_API void ABinderHost_Server_delete(ABinderHost_Server* server);

// Connects to the server at `path` and gives its root binder, as a remote binder with one strong
// reference, in *outRoot. The server must run as this process's (effective) user or as root; see
// ABinderHost_connectToUser. STATUS_NAME_NOT_FOUND when no server listens there,
// STATUS_WOULD_BLOCK when the server has no room for another session, STATUS_DEAD_OBJECT when the
// server goes away during the handshake, STATUS_PERMISSION_DENIED when the socket may not be
// opened or the server runs as another user (who is then sent nothing), STATUS_BAD_VALUE for a
// null or too long argument.
BINDER_HOST_API binder_status_t ABinderHost_connect(const char* path, AIBinder** outRoot);

// As ABinderHost_connect, with the server expected to run as `serverUid` (or as root, who could
// stand in for anyone anyway). Before anything is sent, the credentials the kernel recorded for
// the listening socket (SO_PEERCRED) are checked: a server of another user gets nothing, and the
// call returns STATUS_PERMISSION_DENIED with that user in *outServerUid. *outServerUid (may be
// null) is (uid_t)-1 in every other case.
BINDER_HOST_API binder_status_t ABinderHost_connectToUser(const char* path, uid_t serverUid,
                                                          AIBinder** outRoot, uid_t* outServerUid);

// Runs a session over `fd`, one end of a connected Unix stream socket pair (the other end is
// joined the same way by the peer process). Takes `fd` over in every case. `root` (may be null)
// is given to the peer; the peer's root is given in *outPeerRoot (null when the peer gave none).
// Returns when both sides have exchanged their handshake.
BINDER_HOST_API binder_status_t ABinderHost_joinSocketPair(int fd, AIBinder* root,
                                                           AIBinder** outPeerRoot);

// As ABinderHost_joinSocketPair with no use for the peer's root: serves `root` over `fd` on the
// calling thread and returns when the session ends (STATUS_OK), or at once with a failure.
BINDER_HOST_API binder_status_t ABinderHost_serveSocketPair(int fd, AIBinder* root);

// Ends the session that the remote binder `remote` belongs to, as if the peer had gone, and
// waits for its threads unless called from one of them. STATUS_INVALID_OPERATION for a local
// binder, STATUS_BAD_VALUE for null.
BINDER_HOST_API binder_status_t ABinderHost_disconnect(AIBinder* remote);

// Gives the calling thread's two-way calls, connects and waits for one-way room a timeout of
// `timeoutMs` milliseconds each (0: none, the default). Returns the previous timeout.
BINDER_HOST_API uint32_t ABinderHost_setThreadCallTimeout(uint32_t timeoutMs);

// Why the session of the remote binder `remote` ended (for example "malformed frame (bad
// magic)" or "the peer closed the session"): a static string, or null while it lives or for a
// local or null binder. With the environment variable BINDER_HOST_DEBUG=1, every session that
// ends also writes this on stderr.
BINDER_HOST_API const char* ABinderHost_sessionEndReason(AIBinder* remote);

// ---- Addresses and sessions across machines ---------------------------------------------------
//
// ABinderHost_serveAddress and ABinderHost_connectAddress take an address: `unix:PATH` or a bare
// path (as ABinderHost_serve/ABinderHost_connect), or `tcp:HOST:PORT` with a numeric IPv4 host,
// `localhost`, or a numeric IPv6 host in brackets (`tcp:[::1]:7000`); port 0 lets the system
// choose one (ABinderHost_Server_port reads it back). No names are looked up.
//
// TCP sessions have the same semantics as Unix ones, with these differences:
// - Security. Mutual TLS 1.3 (OpenSSL): each side presents its certificate and checks the peer's
//   against `caFile` and/or the pinned `peerFingerprint`; a client also checks that the server's
//   certificate is for `peerName` (by default the address's host; CA checks only). Only an end
//   entity's certificate identifies a peer: a CA's (CA:TRUE) is refused, whatever signed it. A
//   client that refuses the server ends the TLS handshake with an alert. A server that refuses a
//   client lets the handshake finish, then answers with a refused hello that names the check
//   that failed, and reads nothing the client sent. A plain client at a TLS server, or a TLS
//   client at a plain one, is refused in plain bytes. Either way no frame of a refused peer is
//   read; the refused client's connect returns STATUS_PERMISSION_DENIED and
//   ABinderHost_lastFailureReason says which check failed (see "Refusals" below). Plain TCP
//   exists only with `insecurePlaintext`, and a plain server then listens on loopback only,
//   unless `insecurePlaintextBeyondLoopback` is also set.
// - Connections. A session is several TCP connections, all opened by the client: the primary,
//   then one per channel of two-way calls of either side. Each starts with a join frame; the
//   server matches a channel to its session by a random 128-bit token it gave the client in its
//   hello. A connection that has not finished its TLS handshake and join within 10 s is refused
//   (ABINDER_HOST_REFUSAL_TOO_SLOW). At most ABINDER_HOST_MAX_PENDING_CONNECTIONS of them are in
//   their handshake at once, each on a thread of its own, so a slow or silent peer never holds
//   up other sessions; one remote address holds at most
//   ABINDER_HOST_MAX_PENDING_CONNECTIONS_PER_ADDRESS of those places: an IPv4 address, or for
//   IPv6 the /64 prefix (the block one host is usually given: taking more of its addresses gains
//   nothing). A connection from an address that holds its share is refused at once, before TLS.
//   When every place is taken, a new connection takes the place of the oldest connection of the
//   address that holds the most places (of addresses holding equally many, the one whose oldest
//   is oldest), which is refused. So strangers who hold places from fewer addresses than there
//   are places, silent, half-way through a TLS handshake or never joining, keep nobody out: each
//   newcomer displaces one of theirs, and never one of an address that holds fewer. Both
//   refusals are ABINDER_HOST_REFUSAL_BUSY, told in plain bytes while no TLS byte has gone to
//   the connection (a client's connect then returns STATUS_WOULD_BLOCK); a place comes back as
//   soon as its connection has joined, closed, timed out or been displaced.
//   Each peer (its certificate's fingerprint, or for plain TCP its address, for IPv6 its /64)
//   holds at most ABINDER_HOST_MAX_SESSIONS_PER_UID sessions, like a local user. A two-way call
//   whose new channel the server turns away for load returns STATUS_WOULD_BLOCK.
// - Identity. AIBinder_getCallingUid gives the uid that `uidMap` gives the peer's certificate,
//   else ABINDER_HOST_REMOTE_UID, which is never a local user's. AIBinder_getCallingPid gives a
//   number of the caller's session, ABINDER_HOST_REMOTE_PID_FIRST or above: the peer's pids mean
//   nothing on this machine and it could claim any, so each TCP session of this process gets one
//   of its own instead, past every pid the kernel gives (at most 2^22) and positive, so that no
//   kill(2) of it reaches a process or a group. So a service that keys its clients by calling
//   pid, as a device's do, tells remote ones apart; one remote process with two sessions counts
//   as two. The number comes back after 2^30 sessions. ABinderHost_getCallingPeerFingerprint,
//   _getCallingPeerName and _getCallingPeerSubject tell who the certificate names;
//   ABinderHost_getCallingPeerAddress where the session came from.
// - Death. Each side sends a keepalive frame on the primary connection every third of
//   `deathDetectionMs` (default ABINDER_HOST_DEFAULT_DEATH_DETECTION_MS); a side that hears
//   nothing from its peer for that long ends the session as if the peer had died (waiting calls
//   return STATUS_DEAD_OBJECT, recipients run, references drop). A peer that is stopped counts
//   as gone too. Both sides must use the same value or the shorter one wins. A process that was
//   itself stopped (or its machine asleep) for that long finds its sessions ended with a reason
//   that says so, as the peer took it for dead.
// - AIBinder_dump on a binder of a TCP peer returns STATUS_INVALID_OPERATION: descriptors do not
//   travel over TCP. Everything else, including the limits and their errors, is as above.

#define ABINDER_HOST_REMOTE_UID ((uid_t)0xFFFFFFFEu)
#define ABINDER_HOST_REMOTE_PID_FIRST ((pid_t)0x40000000)
#define ABINDER_HOST_DEFAULT_DEATH_DETECTION_MS 10000
#define ABINDER_HOST_MAX_PENDING_CONNECTIONS 64
#define ABINDER_HOST_MAX_PENDING_CONNECTIONS_PER_ADDRESS 16

// The uid a peer certificate maps to: `certificate` is "sha256:" and its SHA-256 fingerprint in
// hex (colons between bytes allowed), or "cn:" and its subject's common name.
typedef struct ABinderHost_PeerUid {
  const char* certificate;
  uid_t uid;
} ABinderHost_PeerUid;

// Options of a TCP server or client; zero-initialise it and set what applies. The files are read
// when the server starts or the client connects; the strings need not outlive the call.
typedef struct ABinderHost_NetworkOptions {
  const char* certificateFile;  // PEM: this side's certificate (and chain); required but for a
                                // client that a server lets in without one (none does here)
  const char* privateKeyFile;   // PEM: its key
  const char* caFile;           // PEM: the CAs that sign acceptable peer certificates
  const char* peerFingerprint;  // the peer certificate's SHA-256 fingerprint, hex
  const char* peerName;         // client: the name (or IP) the server's certificate must carry
  int insecurePlaintext;        // non-zero: no TLS, no identity, anyone who reaches the port
  int insecurePlaintextBeyondLoopback;  // non-zero: a plain server may listen beyond loopback
  uint32_t deathDetectionMs;            // 0: ABINDER_HOST_DEFAULT_DEATH_DETECTION_MS
  const ABinderHost_PeerUid* uidMap;    // server: who gets which uid
  size_t uidMapCount;
} ABinderHost_NetworkOptions;

// As ABinderHost_serve for a Unix address (`options` unused, may be null; mode 0600); for a TCP
// address, listens there with `options` (required). The options are checked before any socket
// is opened: STATUS_BAD_VALUE for an address that does not parse, options that do not fit (no
// certificate or key, nothing to check peers against, an unreadable file, a key that is not the
// certificate's, plain TCP beyond loopback without its switch), and
// ABinderHost_lastFailureReason says which; STATUS_ALREADY_EXISTS when the port is taken;
// STATUS_PERMISSION_DENIED for a port this process may not use.
BINDER_HOST_API binder_status_t ABinderHost_serveAddress(const char* address, AIBinder* root,
                                                         const ABinderHost_NetworkOptions* options,
                                                         ABinderHost_Server** outServer);

// The TCP port the server listens on (the chosen one for port 0); 0 for a Unix server.
BINDER_HOST_API uint16_t ABinderHost_Server_port(const ABinderHost_Server* server);

// As ABinderHost_connect, for an address as above. For TCP: STATUS_NAME_NOT_FOUND when nobody
// listens, STATUS_PERMISSION_DENIED when either side refuses the other's certificate (or one
// side speaks TLS and the other not), STATUS_WOULD_BLOCK when the server turns the client away
// for load or has no room for its session, STATUS_TIMED_OUT when the server does not answer in
// time, STATUS_DEAD_OBJECT when it closes the connection without a word, STATUS_BAD_VALUE for
// options that do not fit. ABinderHost_lastFailureReason says which.
BINDER_HOST_API binder_status_t ABinderHost_connectAddress(
    const char* address, const ABinderHost_NetworkOptions* options, AIBinder** outRoot);

// During a transaction from a TLS peer: its certificate's SHA-256 fingerprint ("sha256:" and 64
// lower-case hex digits), its subject's common name (empty when it has none) and its whole
// subject, one line as RFC 2253 writes it ("CN=client,O=Example"). Null outside a transaction,
// or for a caller over a Unix socket or plain TCP. Valid until the handler returns.
BINDER_HOST_API const char* ABinderHost_getCallingPeerFingerprint(void);
BINDER_HOST_API const char* ABinderHost_getCallingPeerName(void);
BINDER_HOST_API const char* ABinderHost_getCallingPeerSubject(void);
// During a transaction from a TCP peer (TLS or plain): the address and port its session's first
// connection came from, "127.0.0.1:40312" or "[::1]:40312". Null otherwise; valid as above.
BINDER_HOST_API const char* ABinderHost_getCallingPeerAddress(void);

// ---- Refusals ----------------------------------------------------------------------------------
//
// Why a server turned a connection away, or a side refused its peer's certificate. A server
// tells a client it refuses why, in its refused hello: in plain bytes before any TLS (a client at
// the wrong kind of port, or one turned away for load), through TLS once that is up (a client
// whose certificate fails a check: the handshake completes, and not a byte the client sends is
// read). A client that refuses the server's certificate ends the TLS handshake with an alert,
// which the server counts as ABINDER_HOST_REFUSAL_BY_PEER. So both sides can say which check
// failed: each server counts its refusals and writes a notice line for each on stderr (at most
// ABINDER_HOST_REFUSAL_NOTICES_PER_WINDOW in ABINDER_HOST_REFUSAL_NOTICE_WINDOW_MS, then one line
// with the count of the others), and each client gives the reason of its last failed connect.
typedef enum ABinderHost_Refusal {
  ABINDER_HOST_REFUSAL_NONE = 0,
  ABINDER_HOST_REFUSAL_BUSY = 1,            // every place for a connection in its handshake taken
  ABINDER_HOST_REFUSAL_SESSIONS_FULL = 2,   // ABINDER_HOST_MAX_SESSIONS_PER_SERVER sessions run
  ABINDER_HOST_REFUSAL_PEER_SHARE = 3,      // the peer holds ABINDER_HOST_MAX_SESSIONS_PER_UID
  ABINDER_HOST_REFUSAL_TOO_SLOW = 4,        // no hello (or TCP handshake and join) in time
  ABINDER_HOST_REFUSAL_SPEAKS_TLS = 5,      // a plain TCP client at a TLS server
  ABINDER_HOST_REFUSAL_SPEAKS_PLAIN = 6,    // a TLS client at a plain TCP server
  ABINDER_HOST_REFUSAL_NO_CERTIFICATE = 7,  // a TLS client without a certificate
  ABINDER_HOST_REFUSAL_UNKNOWN_ISSUER = 8,  // not signed by a CA of caFile
  ABINDER_HOST_REFUSAL_EXPIRED = 9,
  ABINDER_HOST_REFUSAL_NOT_YET_VALID = 10,
  ABINDER_HOST_REFUSAL_WRONG_USAGE = 11,      // an extended key usage without this side's
  ABINDER_HOST_REFUSAL_NOT_END_ENTITY = 12,   // a CA's certificate (CA:TRUE) presented as a peer's
  ABINDER_HOST_REFUSAL_PIN_MISMATCH = 13,     // not the certificate peerFingerprint names
  ABINDER_HOST_REFUSAL_NAME_MISMATCH = 14,    // a server's certificate without peerName
  ABINDER_HOST_REFUSAL_BAD_CERTIFICATE = 15,  // another failed check (a signature, the chain)
  ABINDER_HOST_REFUSAL_BY_PEER = 16,          // the peer refused this side's certificate
  ABINDER_HOST_REFUSAL_BAD_HANDSHAKE = 17,    // bytes that are neither TLS nor this protocol
} ABinderHost_Refusal;
#define ABINDER_HOST_REFUSAL_KINDS 18
#define ABINDER_HOST_REFUSAL_NOTICES_PER_WINDOW 5
#define ABINDER_HOST_REFUSAL_NOTICE_WINDOW_MS 10000

// A refusal's short name ("busy", "expired", "pin-mismatch"); null for a value that is none.
BINDER_HOST_API const char* ABinderHost_refusalName(int32_t refusal);

// Why the calling thread's last ABinderHost_connect, _connectToUser, _connectAddress, _serve or
// _serveAddress failed, in words ("the server refused this client: the client's certificate has
// expired", "the private key in key.pem is not the key of the certificate in cert.pem"): empty
// after a success, or when its status says all that is known (a later two-way call whose new TCP
// connection was refused leaves its refusal here too). Valid until the thread's next such call. In *refusal (may be null) the refusal behind it (ABINDER_HOST_REFUSAL_NONE for
// none), and in *byPeer (may be null) whether the peer refused this side (1) or this side the
// peer's certificate (0).
BINDER_HOST_API const char* ABinderHost_lastFailureReason(int32_t* refusal, int* byPeer);

// How many connections `server` has refused for `refusal` since it started (for
// ABINDER_HOST_REFUSAL_BY_PEER: how many peers refused its certificate).
BINDER_HOST_API uint64_t ABinderHost_Server_refusals(const ABinderHost_Server* server,
                                                     int32_t refusal);
// The most recent of them: its refusal (ABINDER_HOST_REFUSAL_NONE when there was none yet), and
// in `peer` (`size` bytes, NUL-terminated, may be null) who it was: "127.0.0.1:40312", "uid 1000".
BINDER_HOST_API int32_t ABinderHost_Server_lastRefusal(const ABinderHost_Server* server, char* peer,
                                                       size_t size);

#ifdef __cplusplus
}
#endif
