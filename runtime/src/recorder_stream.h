// A stream that another process reads a recording from: a monitor on the recording socket, or a
// FIFO. The recorder's writer thread never waits for it. What the reader has not taken yet waits
// in a ring of fixed size (the stream's budget); a record that does not fit is dropped for this
// stream alone and counted, and the stream gets a lost-records note of how many before the next
// record it gets, or once it has taken all else: the notes a reader sees add up to the records
// it missed. Belongs to the writer thread.
#pragma once

#include <binder_host/recorder.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "recorder_ring.h"
#include "recording/recording_format.h"
#include "transport/unique_fd.h"

namespace binder_host::recording {

class RecordStream {
 public:
  // Takes `fd` (non-blocking), read by process `reader` (0: unknown), with `budget` bytes for
  // what waits, and queues the file header. False when the budget cannot be allocated; may
  // throw std::bad_alloc.
  bool open(transport::UniqueFd fd, pid_t reader, size_t budget, const FileHeader& header);

  int fd() const { return fd_.get(); }
  // Gone: its reader left, or a write failed. Nothing is written to it any more.
  bool broken() const { return broken_; }
  void breakOff() { broken_ = true; }
  // Bytes, or a note, wait for the reader: worth watching for room.
  bool waiting() const { return !ring_.empty() || lost_ > 0; }

  // Records dropped before they reached the writer thread, missed here too.
  void noteLost(uint64_t count);
  // One whole record: held for the reader, or dropped.
  void deliver(const uint8_t* record, size_t size);
  // Writes what the reader takes now, without blocking.
  void flush();

  ABinderHost_RecordingStreamFigures figures() const;

 private:
  void queueNote();

  transport::UniqueFd fd_;
  pid_t reader_ = 0;
  ByteRing ring_;
  std::vector<uint8_t> note_;
  uint64_t lost_ = 0;  // dropped since the last note
  uint64_t records_ = 0;
  uint64_t dropped_ = 0;
  bool broken_ = false;
};

}  // namespace binder_host::recording
