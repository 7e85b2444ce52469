// A recording stream's ring, its lost notes and its non-blocking writes.
#include "recorder_stream.h"

#include <sys/uio.h>

#include <cerrno>

namespace binder_host::recording {

bool RecordStream::open(transport::UniqueFd fd, pid_t reader, size_t budget,
                        const FileHeader& header) {
  std::vector<uint8_t> encoded;
  appendFileHeader(header, &encoded);
  note_.reserve(kLostRecordSize);
  if (!ring_.allocate(budget) || !ring_.push(encoded.data(), encoded.size())) return false;
  fd_ = std::move(fd);
  reader_ = reader;
  return true;
}

void RecordStream::noteLost(uint64_t count) {
  lost_ += count;
}

void RecordStream::deliver(const uint8_t* record, size_t size) {
  if (broken_) return;
  // A note of what was missed goes with the next record that fits, so that notes never crowd
  // out records; one also goes once all else is written (see flush).
  const size_t note = lost_ > 0 ? kLostRecordSize : 0;
  if (ring_.room() < note + size) {
    ++lost_;
    ++dropped_;
    return;
  }
  if (note > 0) queueNote();
  ring_.push(record, size);
  ++records_;
}

void RecordStream::queueNote() {
  note_.clear();  // its room was reserved by open()
  appendLost(lost_, &note_);
  ring_.push(note_.data(), note_.size());
  lost_ = 0;
}

void RecordStream::flush() {
  while (!broken_) {
    iovec pieces[2];
    const int count = ring_.front(pieces);
    if (count == 0) {
      // Drained: the reader hears of what it missed now, not with a record that may never come.
      if (lost_ == 0) return;
      queueNote();
      continue;
    }
    const ssize_t n = ::writev(fd_.get(), pieces, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      broken_ = true;
      return;
    }
    ring_.consume(static_cast<size_t>(n));
  }
}

ABinderHost_RecordingStreamFigures RecordStream::figures() const {
  ABinderHost_RecordingStreamFigures figures{};
  figures.pid = reader_;
  figures.records = records_;
  figures.dropped = dropped_;
  figures.waitingBytes = ring_.size();
  return figures;
}

}  // namespace binder_host::recording
