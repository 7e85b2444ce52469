// Host-only traffic recorder: writes every transaction this process sends or receives (time,
// direction, peer, target, code, flags, the request's bytes and binder objects, and for a
// two-way call the reply's status and bytes) to a file, a pipe, or monitors on a socket, in the
// format that `ztchipsrvsat-cli decode` and `monitor` read.
//
// Two environment variables start the same at load time, for a program that is not changed:
//   BINDER_HOST_RECORD=PATH          as ABinderHost_startRecording(PATH)
//   BINDER_HOST_RECORD_SOCKET=PATH   as ABinderHost_serveRecording(PATH)
// with each %p in PATH replaced by the process id, so that the processes a recording one starts
// (which inherit the variables) record on their own.
//
// A record is made when its transaction has finished, so records come in the order transactions
// finished (a nested call before the call it was made in).
//
// Recording never fails or blocks a transaction: a record is handed to the recorder's own thread.
// When the recorder falls behind (more than a few MiB wait for a slow disk or a slow monitor) it
// drops records and writes a note of how many it dropped. Whatever is still queued when the
// process exits normally is written first.
#pragma once

#include <android/binder_status.h>

#ifdef __cplusplus
extern "C" {
#endif

// Records to the file at `path`: a new file is created with mode 0600; an existing regular file
// of this user is emptied and set to 0600, unless another process records into it (it holds the
// file's lock): STATUS_ALREADY_EXISTS; an existing FIFO is written to (a reader must have it open
// already). The last path component is never followed as a symbolic link. Replaces an earlier
// file or FIFO of this call. STATUS_BAD_VALUE for a null path or a path that is neither (a
// symbolic link, a directory, a device), STATUS_PERMISSION_DENIED for a file of another user or
// one we may not write, STATUS_NAME_NOT_FOUND for a FIFO that nobody reads or a missing
// directory, STATUS_UNKNOWN_ERROR otherwise.
BINDER_HOST_API binder_status_t ABinderHost_startRecording(const char* path);

// Listens on a Unix socket at `path` (mode 0600) for monitors: each one that connects, as the same
// user, gets a file header and then every record from then on. A stale socket file (nobody
// answers it) is replaced; STATUS_ALREADY_EXISTS when something answers there, STATUS_BAD_VALUE
// for a null or too long path or a path that is not a socket.
BINDER_HOST_API binder_status_t ABinderHost_serveRecording(const char* path);

// Writes what is queued, closes the file, the monitors and the socket (removing its file), and
// stops recording. Safe to call when nothing records.
BINDER_HOST_API void ABinderHost_stopRecording(void);

#ifdef __cplusplus
}  // extern "C"
#endif
