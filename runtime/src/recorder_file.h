// The regular file a recording is written to, as binder_host/recorder.h promises: records go in
// whole or not at all, so that the file always decodes to its last whole record. A write that
// fails part-way (a full disk, a file-size limit) is cut back to the last whole record; the
// records that did not make it are counted, logged once, and noted in the file once writes
// succeed again. The file is bounded: a record that would take it past its bound starts a new
// file at the same path, the full one moving to PATH.1 (PATH.1 to PATH.2, and so on), so that
// `files` of them are kept, the newest at PATH. Belongs to the recorder's writer thread.
#pragma once

#include <binder_host/recorder.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "recording/recording_format.h"
#include "transport/unique_fd.h"

namespace binder_host::recording {

struct FileBound {
  uint64_t maxBytes = ABINDER_HOST_RECORDING_DEFAULT_FILE_BYTES;  // 0: no bound
  uint32_t files = ABINDER_HOST_RECORDING_DEFAULT_FILES;
};

class RecordFile {
 public:
  // Makes the regular file open at `fd` fit to record into: ours, locked against other
  // recorders (a process that records into it holds the lock), emptied, mode 0600, written with
  // blocking writes. 0, or the errno value: EPERM for a file of another user, EWOULDBLOCK when
  // another recorder holds it.
  static int claim(int fd);

  // Records into `fd`, claimed, found at `path`: writes the file header. 0 or the errno value.
  int start(transport::UniqueFd fd, std::string path, FileBound bound, const FileHeader& header);

  // Records dropped before they reached the writer thread, noted in the file too.
  void noteLost(uint64_t count);
  // `count` whole records, one after another at `records`, the sizes of each in `sizes`.
  void write(const uint8_t* records, const uint32_t* sizes, size_t count);
  // At the end: the note of records dropped since the last one, if it can be written.
  void finish();

  // Whether `info` is the file written now.
  bool holds(const struct stat& info) const;
  void addFigures(ABinderHost_RecordingFigures* figures) const;

 private:
  bool fits(uint64_t size) const { return bound_.maxBytes == 0 || size <= bound_.maxBytes; }
  // What goes before the next record: the file header in a new file, a note after losses.
  size_t prefixSize() const;
  // Writes the prefix and `count` records of `bytes` bytes; returns how many records went in.
  size_t append(const uint8_t* records, const uint32_t* sizes, size_t count, size_t bytes);
  // Writes `pieces` at the end of the file; returns the bytes written, *error why not all.
  size_t writeAtEnd(iovec pieces[2], size_t total, int* error);
  // Moves the full file to PATH.1 (and so on); the next write starts a new file at PATH.
  bool retire();
  bool openNext();
  void dropped(size_t count);
  void failed(const char* what, int error);

  transport::UniqueFd fd_;  // invalid between retiring a file and opening the next
  std::string path_;
  FileBound bound_;
  FileHeader header_;
  uint64_t size_ = 0;  // 0: the file header is not written yet
  uint64_t lost_ = 0;  // dropped since the last note
  bool logged_ = false;
  bool unusable_ = false;  // a failed write could not be cut back: nothing more goes in
  std::vector<uint8_t> prefix_;
  uint64_t records_ = 0;
  uint64_t dropped_ = 0;
  uint64_t failedWrites_ = 0;
  uint64_t rotations_ = 0;
};

}  // namespace binder_host::recording
