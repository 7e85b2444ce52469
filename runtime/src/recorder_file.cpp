// Writing a recording file whole record by whole record, and rotating it at its bound.
#include "recorder_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "transport/debug_log.h"

namespace binder_host::recording {
namespace {

uint64_t realtimeNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// The name of the recording's file `n` in `out` (PATH, then PATH.1, PATH.2, ...), without
// allocating: the writer thread rotates. False when it is too long.
bool nameOf(const std::string& path, uint32_t n, char (&out)[PATH_MAX]) {
  const int length = n == 0 ? std::snprintf(out, sizeof out, "%s", path.c_str())
                            : std::snprintf(out, sizeof out, "%s.%u", path.c_str(), n);
  return length > 0 && static_cast<size_t>(length) < sizeof out;
}

}  // namespace

int RecordFile::claim(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return EINVAL;
  if (info.st_uid != ::geteuid()) return EPERM;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno;
  if (::ftruncate(fd, 0) != 0 || ::fchmod(fd, 0600) != 0) return errno;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

int RecordFile::start(transport::UniqueFd fd, std::string path, FileBound bound,
                      const FileHeader& header) {
  fd_ = std::move(fd);
  path_ = std::move(path);
  bound_ = bound;
  header_ = header;
  prefix_.reserve(kFileHeaderSize + kLostRecordSize);  // the writer thread never allocates
  prefix_.clear();
  appendFileHeader(header_, &prefix_);
  iovec pieces[2] = {{prefix_.data(), prefix_.size()}, {nullptr, 0}};
  int error = 0;
  if (writeAtEnd(pieces, prefix_.size(), &error) != prefix_.size()) return error;
  size_ = prefix_.size();
  return 0;
}

void RecordFile::noteLost(uint64_t count) {
  lost_ += count;
}

void RecordFile::dropped(size_t count) {
  lost_ += count;
  dropped_ += count;
}

size_t RecordFile::prefixSize() const {
  return (size_ == 0 ? kFileHeaderSize : 0) + (lost_ > 0 ? kLostRecordSize : 0);
}

void RecordFile::write(const uint8_t* records, const uint32_t* sizes, size_t count) {
  size_t next = 0;
  while (next < count) {
    if (unusable_ || (!fd_.valid() && !openNext())) {
      dropped(count - next);
      return;
    }
    // The records that fit in this file after what has to go first.
    const uint64_t start = size_ + prefixSize();
    size_t fitting = 0;
    size_t bytes = 0;
    while (next + fitting < count && fits(start + bytes + sizes[next + fitting])) {
      bytes += sizes[next + fitting++];
    }
    if (fitting == 0) {
      if (size_ == 0) {  // larger than any file may be: ABinderHost_startRecordingFiles forbids
        dropped(1);
        records += sizes[next++];
      } else if (!retire() || !openNext()) {
        dropped(count - next);
        return;
      }
      continue;
    }
    const size_t written = append(records, sizes + next, fitting, bytes);
    if (written < fitting) {
      // The disk refused: the rest of this batch is not tried.
      dropped(count - next - written);
      return;
    }
    records += bytes;
    next += fitting;
  }
}

void RecordFile::finish() {
  if (lost_ > 0 && fd_.valid() && !unusable_ && fits(size_ + prefixSize())) {
    (void)append(nullptr, nullptr, 0, 0);
  }
}

size_t RecordFile::append(const uint8_t* records, const uint32_t* sizes, size_t count,
                          size_t bytes) {
  prefix_.clear();
  if (size_ == 0) {
    header_.startNs = realtimeNs();
    appendFileHeader(header_, &prefix_);
  }
  const size_t headerSize = prefix_.size();
  if (lost_ > 0) appendLost(lost_, &prefix_);
  iovec pieces[2] = {{prefix_.data(), prefix_.size()}, {const_cast<uint8_t*>(records), bytes}};
  const size_t total = prefix_.size() + bytes;
  int error = 0;
  const size_t written = writeAtEnd(pieces, total, &error);

  // What went in whole stays: the header, the note, and the records before the first one cut.
  size_t kept = 0;
  size_t whole = 0;
  if (written >= prefix_.size()) {
    kept = prefix_.size();
    while (whole < count && written - kept >= sizes[whole]) kept += sizes[whole++];
    lost_ = 0;
  } else if (written >= headerSize) {
    kept = headerSize;
  }
  if (written < total) {
    failed("a write", error);
    if (kept < written && ::ftruncate(fd_.get(), static_cast<off_t>(size_ + kept)) != 0) {
      unusable_ = true;  // a cut record would stay at its end
    }
  }
  size_ += kept;
  records_ += whole;
  return whole;
}

size_t RecordFile::writeAtEnd(iovec pieces[2], size_t total, int* error) {
  size_t done = 0;
  while (done < total) {
    iovec rest[2];
    int count = 0;
    size_t skip = done;
    for (int i = 0; i < 2; ++i) {
      if (skip >= pieces[i].iov_len) {
        skip -= pieces[i].iov_len;
        continue;
      }
      rest[count++] = {static_cast<uint8_t*>(pieces[i].iov_base) + skip, pieces[i].iov_len - skip};
      skip = 0;
    }
    const ssize_t n = ::pwritev(fd_.get(), rest, count, static_cast<off_t>(size_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

bool RecordFile::retire() {
  if (bound_.files <= 1) {
    // The only file begins again.
    if (::ftruncate(fd_.get(), 0) != 0) {
      failed("emptying the full file", errno);
      return false;
    }
    size_ = 0;
    ++rotations_;
    return true;
  }
  // Only our own file is moved: another may have been put at the path meanwhile.
  struct stat ours {};
  struct stat atPath {};
  if (::fstat(fd_.get(), &ours) != 0 || ::lstat(path_.c_str(), &atPath) != 0 ||
      ours.st_ino != atPath.st_ino || ours.st_dev != atPath.st_dev) {
    failed("rotating (the recording was moved away)", 0);
    unusable_ = true;
    return false;
  }
  char from[PATH_MAX];
  char to[PATH_MAX];
  for (uint32_t n = bound_.files - 1; n >= 1; --n) {
    if (!nameOf(path_, n - 1, from) || !nameOf(path_, n, to)) {
      failed("rotating", ENAMETOOLONG);
      return false;
    }
    // Older files may be missing; the full one may not.
    if (::rename(from, to) != 0 && (errno != ENOENT || n == 1)) {
      failed("rotating", errno);
      return false;
    }
  }
  fd_.reset();
  size_ = 0;
  ++rotations_;
  return true;
}

bool RecordFile::openNext() {
  if (fd_.valid()) return true;
  // O_EXCL: a file that appeared at the path since the last one moved away is not ours.
  transport::UniqueFd fd(
      ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  const int error = fd.valid() ? claim(fd.get()) : errno;
  if (error != 0) {
    failed("opening the next file", error);
    return false;
  }
  fd_ = std::move(fd);
  size_ = 0;
  return true;
}

void RecordFile::failed(const char* what, int error) {
  ++failedWrites_;
  if (std::exchange(logged_, true)) return;
  transport::noticeLine(
      "recording to %s: %s failed%s%s%s; records are dropped, and counted, until writing "
      "succeeds again",
      path_.c_str(), what, error != 0 ? " (" : "", error != 0 ? std::strerror(error) : "",
      error != 0 ? ")" : "");
}

bool RecordFile::holds(const struct stat& info) const {
  struct stat current {};
  return fd_.valid() && ::fstat(fd_.get(), &current) == 0 && current.st_ino == info.st_ino &&
         current.st_dev == info.st_dev;
}

void RecordFile::addFigures(ABinderHost_RecordingFigures* figures) const {
  figures->fileRecords = records_;
  figures->fileDropped = dropped_;
  figures->fileFailedWrites = failedWrites_;
  figures->fileRotations = rotations_;
}

}  // namespace binder_host::recording
