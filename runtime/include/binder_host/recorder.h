// Host-only traffic recorder: writes every transaction this process sends or receives (time,
// direction, peer, target, code, flags, the request's bytes and binder objects, and for a
// two-way call the reply's status and bytes) to a file, a pipe, or monitors on a socket, in the
// format that `ztchipsrvsat-cli decode` and `monitor` read.
//
// Environment variables start the same at load time, for a program that is not changed:
//   BINDER_HOST_RECORD=PATH            as ABinderHost_startRecordingFiles(PATH, bound, files)
//   BINDER_HOST_RECORD_MAX_BYTES=SIZE  that bound: bytes, or with a K, M or G suffix (KiB, MiB,
//                                      GiB); 0 for none; default 64M
//   BINDER_HOST_RECORD_FILES=N         files kept, 1 to 1000; default 4
//   BINDER_HOST_RECORD_SOCKET=PATH     as ABinderHost_serveRecording(PATH)
// with each %p in PATH replaced by the process id, so that the processes a recording one starts
// (which inherit the variables) record on their own. A value that does not parse, or a path
// that the recorder refuses, is said on stderr and that recording does not start.
//
// A record is made when its transaction has finished, so records come in the order transactions
// finished (a nested call before the call it was made in).
//
// Recording never fails or blocks a transaction: a record is handed to the recorder's own
// thread, which writes it. Its memory is bounded, and what does not fit is dropped and counted:
// - At most ABINDER_HOST_RECORDING_QUEUE_BYTES of records wait for that thread, and as much again
//   while it writes a batch. Beyond that (a disk that stalls, a starved thread) records are
//   dropped for every destination.
// - Each monitor (and a FIFO) has a budget of ABINDER_HOST_RECORDING_MONITOR_BYTES for records it
//   has not read yet, besides what its socket holds. A record that does not fit is dropped for
//   that reader alone; others, and the file, still get it.
// Every destination is told of what it missed: a lost-records note with the count comes where
// the records would have been (as soon as there is room for it, or in a file once a write
// succeeds again), so the counts of the notes a reader gets add up to the records it missed.
// Whatever is still queued when the process exits normally is written first (a reader gets a
// second to take it).
//
// A recording file is written record by record, each whole or not at all: a write that fails
// part-way (a full disk, RLIMIT_FSIZE) is cut back to the last whole record, so the file always
// decodes to its end. The first failed write is said on stderr; later ones are counted (see
// ABinderHost_getRecordingFigures), and writing is tried again with the next records.
#pragma once

#include <android/binder_status.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ABINDER_HOST_RECORDING_QUEUE_BYTES (8 * 1024 * 1024)
#define ABINDER_HOST_RECORDING_MONITOR_BYTES (4 * 1024 * 1024)
#define ABINDER_HOST_MAX_RECORDING_MONITORS 8
#define ABINDER_HOST_RECORDING_DEFAULT_FILE_BYTES (64 * 1024 * 1024)
#define ABINDER_HOST_RECORDING_DEFAULT_FILES 4
#define ABINDER_HOST_RECORDING_MIN_FILE_BYTES (4 * 1024 * 1024)
#define ABINDER_HOST_RECORDING_MAX_FILES 1000

// Records to the file at `path`: a new file is created with mode 0600; an existing regular file
// of this user is emptied and set to 0600, unless another process records into it (it holds the
// file's lock): STATUS_ALREADY_EXISTS; an existing FIFO is written to (a reader must have it open
// already). The last path component is never followed as a symbolic link. Replaces an earlier
// file or FIFO of this call. STATUS_BAD_VALUE for a null path or a path that is neither (a
// symbolic link, a directory, a device), STATUS_PERMISSION_DENIED for a file of another user or
// one we may not write, STATUS_NAME_NOT_FOUND for a FIFO that nobody reads or a missing
// directory, STATUS_UNKNOWN_ERROR otherwise.
//
// As ABinderHost_startRecordingFiles(path, ABINDER_HOST_RECORDING_DEFAULT_FILE_BYTES,
// ABINDER_HOST_RECORDING_DEFAULT_FILES): at most 256 MiB on disk.
BINDER_HOST_API binder_status_t ABinderHost_startRecording(const char* path);

// As ABinderHost_startRecording, with the file's size bound, as tcpdump's -C and -W: a record that
// would take the file past `maxFileBytes` starts a new one at `path`, the full one moving to
// PATH.1 (PATH.1 to PATH.2, and so on), so that `files` are kept in all, the newest at `path`
// and the oldest dropped. Each file starts with its own header and decodes alone. With `files`
// 1 the full file is emptied and begun again; with `maxFileBytes` 0 it has no bound at all.
// STATUS_BAD_VALUE for `maxFileBytes` below ABINDER_HOST_RECORDING_MIN_FILE_BYTES (the largest
// record fits in it) or `files` outside 1..ABINDER_HOST_RECORDING_MAX_FILES. The bound does not
// apply to a FIFO. A relative path is taken from the working directory of this call.
BINDER_HOST_API binder_status_t ABinderHost_startRecordingFiles(const char* path,
                                                                uint64_t maxFileBytes,
                                                                uint32_t files);

// Listens on a Unix socket at `path` (mode 0600) for monitors: each one that connects, as the same
// user, gets a file header and then every record from then on; up to
// ABINDER_HOST_MAX_RECORDING_MONITORS at once, a further one is closed. A stale socket file
// (nobody answers it) is replaced; STATUS_ALREADY_EXISTS when something answers there,
// STATUS_BAD_VALUE for a null or too long path or a path that is not a socket.
BINDER_HOST_API binder_status_t ABinderHost_serveRecording(const char* path);

// Writes what is queued, closes the file, the monitors and the socket (removing its file), and
// stops recording. Safe to call when nothing records.
BINDER_HOST_API void ABinderHost_stopRecording(void);

// What a reader of the recording got: a monitor, or the FIFO recorded to.
typedef struct ABinderHost_RecordingStreamFigures {
  pid_t pid;              // the monitor's process (0 for a FIFO)
  uint64_t records;       // records it was given
  uint64_t dropped;       // records it missed because its budget was full
  uint64_t waitingBytes;  // bytes held for it now, at most ABINDER_HOST_RECORDING_MONITOR_BYTES
} ABinderHost_RecordingStreamFigures;

#define ABINDER_HOST_RECORDING_TO_FILE 1
#define ABINDER_HOST_RECORDING_TO_FIFO 2
#define ABINDER_HOST_RECORDING_TO_SOCKET 4

// The recorder's counts: a file's since it was started, a monitor's since it attached,
// droppedBehind since ABinderHost_stopRecording. A record missed for one cause is counted under
// that cause alone.
typedef struct ABinderHost_RecordingFigures {
  uint32_t destinations;      // ABINDER_HOST_RECORDING_TO_* bits; 0 while nothing records
  uint64_t droppedBehind;     // records dropped before any destination: the queue was full
  uint64_t fileRecords;       // records written to the file, in all its rotations
  uint64_t fileDropped;       // records the file missed because writing failed
  uint64_t fileFailedWrites;  // writes (and rotations) that failed
  uint64_t fileRotations;     // files begun because the last one was full
  ABinderHost_RecordingStreamFigures fifo;  // with ABINDER_HOST_RECORDING_TO_FIFO
  uint32_t monitorCount;
  ABinderHost_RecordingStreamFigures monitors[ABINDER_HOST_MAX_RECORDING_MONITORS];
} ABinderHost_RecordingFigures;

// Fills `out` (figures at most a few milliseconds old). Never blocks on the recorder's writing.
BINDER_HOST_API void ABinderHost_getRecordingFigures(ABinderHost_RecordingFigures* out);

#ifdef __cplusplus
}  // extern "C"
#endif
