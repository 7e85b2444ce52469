// The traffic recorder of binder_host/recorder.h. Transactions encode their record and queue it
// (never blocking on I/O); one writer thread empties the queue into the sinks: a regular file
// (blocking writes) and streams that a peer reads (a FIFO, monitors on the socket), which are
// written without blocking, each with a bounded backlog of whole records.
#include <binder_host/recorder.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "parcel_internal.h"
#include "recorder_internal.h"
#include "recording/recording_format.h"
#include "transport/unique_fd.h"

namespace binder_host::recording {

std::atomic<bool> gRecording{false};

namespace {

// TODO(test): no test reaches this limit: the writer never blocks on a stream, so only a file on
// a stalled disk (or a starved writer thread) fills the queue.
constexpr size_t kMaxQueuedBytes = 16u << 20;
constexpr size_t kMaxBacklogBytes = 4u << 20;
constexpr size_t kMaxMonitors = 8;
constexpr int kFinalFlushMs = 1000;
constexpr std::chrono::milliseconds kGatherTime{1};

std::atomic<bool> gForkedWhileRecording{false};
// Set before recording starts; a child of fork() records nothing, so it never reads a stale one.
std::atomic<pid_t> gOwnPid{0};
std::atomic<uid_t> gOwnUid{0};

uint64_t clockNs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint32_t threadId() {
  thread_local const uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
  return id;
}

using Fd = transport::UniqueFd;

binder_status_t statusFromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return STATUS_PERMISSION_DENIED;
    case ENOENT:
    case ENOTDIR:
    case ENXIO:  // a FIFO without a reader
      return STATUS_NAME_NOT_FOUND;
    case ELOOP:  // the last component is a symbolic link
    case EISDIR:
    case ENAMETOOLONG:
      return STATUS_BAD_VALUE;
    case EADDRINUSE:
      return STATUS_ALREADY_EXISTS;
    default:
      return STATUS_UNKNOWN_ERROR;
  }
}

// A place records go to. The file is written with blocking writes; a stream (a FIFO or a
// monitor's socket) never blocks the writer: what it cannot take now waits in its backlog, and a
// record that does not fit there is dropped for this stream alone (and counted in `lost`).
struct Sink {
  Fd fd;
  bool stream = false;
  std::vector<uint8_t> backlog;
  size_t sent = 0;  // bytes of the backlog already written
  uint64_t lost = 0;
  bool broken = false;
};

void writeAll(Sink& sink, const uint8_t* data, size_t size) {
  while (!sink.broken && size > 0) {
    const ssize_t n = ::write(sink.fd.get(), data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sink.broken = true;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void flushStream(Sink& sink) {
  while (!sink.broken && sink.sent < sink.backlog.size()) {
    const ssize_t n =
        ::write(sink.fd.get(), sink.backlog.data() + sink.sent, sink.backlog.size() - sink.sent);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      sink.broken = true;
      return;
    }
    sink.sent += static_cast<size_t>(n);
  }
  sink.backlog.clear();
  sink.sent = 0;
}

void deliver(Sink& sink, const uint8_t* record, size_t size) {
  if (sink.broken) return;
  if (!sink.stream) {
    writeAll(sink, record, size);
    return;
  }
  std::vector<uint8_t>& backlog = sink.backlog;
  const size_t note = sink.lost > 0 ? kLostRecordSize : 0;
  if (backlog.size() - sink.sent + note + size > kMaxBacklogBytes) {
    ++sink.lost;
    return;
  }
  try {
    if (sink.lost > 0) {
      appendLost(sink.lost, &backlog);
      sink.lost = 0;
    }
    backlog.insert(backlog.end(), record, record + size);
  } catch (const std::bad_alloc&) {
    ++sink.lost;
  }
}

class Recorder {
 public:
  static Recorder& get() {
    static Recorder* recorder = new Recorder;  // never destroyed: threads may record at exit
    return *recorder;
  }

  void enqueue(const std::vector<uint8_t>& record) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    const size_t needed = queue_.size() + record.size();
    if (!writer_.joinable() || needed > kMaxQueuedBytes) {
      ++queueLost_;
      return;
    }
    try {
      // Reserved first, so that a failure leaves the queue as it was.
      if (queue_.capacity() < needed) queue_.reserve(std::max(needed, 2 * queue_.capacity()));
      lengths_.reserve(lengths_.size() + 1);
    } catch (const std::bad_alloc&) {
      ++queueLost_;
      return;
    }
    // Only the first record of a batch wakes the writer: it takes all that is queued at once.
    const bool first = lengths_.empty();
    queue_.insert(queue_.end(), record.begin(), record.end());
    lengths_.push_back(static_cast<uint32_t>(record.size()));
    if (first) wake();
  }

  binder_status_t startFile(const char* path) {
    if (path == nullptr || *path == '\0') return STATUS_BAD_VALUE;
    std::lock_guard<std::mutex> config(configMutex_);
    Fd fd(::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!fd.valid()) return statusFromErrno(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return STATUS_UNKNOWN_ERROR;
    Sink sink;
    if (S_ISREG(info.st_mode)) {
      if (info.st_uid != ::geteuid()) return STATUS_PERMISSION_DENIED;
      // Another process recording into this file (a child that inherited the variable, say)
      // holds the lock: it is left alone rather than emptied and written over.
      if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK || !isCurrentFile(info)) {
          return errno == EWOULDBLOCK ? STATUS_ALREADY_EXISTS : statusFromErrno(errno);
        }
        // Our own recording, started again: its lock goes with it.
        stopWriter();
        file_ = Sink();
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return STATUS_ALREADY_EXISTS;
      }
      if (::ftruncate(fd.get(), 0) != 0 || ::fchmod(fd.get(), 0600) != 0) {
        return statusFromErrno(errno);
      }
      const int flags = ::fcntl(fd.get(), F_GETFL);
      if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return STATUS_UNKNOWN_ERROR;
      }
    } else if (S_ISFIFO(info.st_mode)) {
      sink.stream = true;
    } else {
      return STATUS_BAD_VALUE;
    }
    sink.fd = std::move(fd);
    appendFileHeader(fileHeader(), &sink.backlog);
    if (!sink.stream) {
      writeAll(sink, sink.backlog.data(), sink.backlog.size());
      sink.backlog.clear();
      if (sink.broken) return STATUS_UNKNOWN_ERROR;
    }
    stopWriter();
    file_ = std::move(sink);
    return startWriter();
  }

  binder_status_t startSocket(const char* path) {
    sockaddr_un addr{};
    if (path == nullptr || std::strlen(path) == 0 || std::strlen(path) >= sizeof addr.sun_path) {
      return STATUS_BAD_VALUE;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path, std::strlen(path));
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return statusFromErrno(errno);
    // The socket file takes this mode at bind (less the umask): it is never open to others.
    if (::fchmod(fd.get(), 0600) != 0) return statusFromErrno(errno);
    const auto* address = reinterpret_cast<const sockaddr*>(&addr);
    if (::bind(fd.get(), address, sizeof addr) != 0) {
      if (errno != EADDRINUSE) return statusFromErrno(errno);
      struct stat info {};
      if (::lstat(path, &info) != 0 || !S_ISSOCK(info.st_mode)) return STATUS_BAD_VALUE;
      Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (!probe.valid()) return statusFromErrno(errno);
      if (::connect(probe.get(), address, sizeof addr) == 0 || errno != ECONNREFUSED) {
        return STATUS_ALREADY_EXISTS;
      }
      if (::unlink(path) != 0 || ::bind(fd.get(), address, sizeof addr) != 0) {
        return statusFromErrno(errno);
      }
    }
    struct stat bound {};
    if (::listen(fd.get(), 8) != 0 || ::lstat(path, &bound) != 0) {
      const int error = errno;
      ::unlink(path);
      return statusFromErrno(error);
    }
    std::lock_guard<std::mutex> config(configMutex_);
    stopWriter();
    closeListener();
    listener_ = std::move(fd);
    listenerPath_ = path;
    listenerInode_ = bound.st_ino;
    listenerDevice_ = bound.st_dev;
    return startWriter();
  }

  void stop() {
    if (forkedWhileRecording()) return;
    std::lock_guard<std::mutex> config(configMutex_);
    stopWriter();
    file_ = Sink();
    closeListener();
    monitors_.clear();
  }

  // In a child of fork() the writer thread is gone and the locks may be held by threads that
  // are gone too: a child of a recording process records nothing and cannot start recording.
  static void afterFork() {
    if (gRecording.exchange(false, std::memory_order_relaxed)) {
      gForkedWhileRecording.store(true, std::memory_order_relaxed);
    }
  }
  static bool forkedWhileRecording() {
    return gForkedWhileRecording.load(std::memory_order_relaxed);
  }

 private:
  Recorder() {
    pthread_atfork(nullptr, nullptr, &Recorder::afterFork);
    std::atexit([] { Recorder::get().stop(); });
  }

  // Under configMutex_: whether `info` is the file this process records into now.
  bool isCurrentFile(const struct stat& info) const {
    struct stat current {};
    return file_.fd.valid() && !file_.stream && ::fstat(file_.fd.get(), &current) == 0 &&
           current.st_ino == info.st_ino && current.st_dev == info.st_dev;
  }

  FileHeader fileHeader() const {
    FileHeader header;
    header.pid = static_cast<int32_t>(::getpid());
    header.uid = static_cast<uint32_t>(::getuid());
    header.startNs = clockNs(CLOCK_REALTIME);
    return header;
  }

  void wake() {
    if (wake_.valid()) {
      const uint64_t one = 1;
      (void)!::write(wake_.get(), &one, sizeof one);
    }
  }

  // Under configMutex_.
  binder_status_t startWriter() {
    if (!file_.fd.valid() && !listener_.valid()) return STATUS_OK;
    gOwnPid.store(::getpid(), std::memory_order_relaxed);
    gOwnUid.store(::getuid(), std::memory_order_relaxed);
    if (!wake_.valid()) {
      wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
      if (!wake_.valid()) return STATUS_NO_MEMORY;
    }
    std::lock_guard<std::mutex> lock(queueMutex_);
    stopping_ = false;
    try {
      writer_ = std::thread(&Recorder::run, this);
    } catch (const std::system_error&) {
      return STATUS_NO_MEMORY;
    }
    gRecording.store(true, std::memory_order_relaxed);
    return STATUS_OK;
  }

  // Under configMutex_. Returns once the writer has written what was queued.
  void stopWriter() {
    std::thread writer;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      if (!writer_.joinable()) return;
      gRecording.store(false, std::memory_order_relaxed);
      stopping_ = true;
      writer = std::move(writer_);
      wake();
    }
    writer.join();
  }

  void closeListener() {
    if (!listener_.valid()) return;
    struct stat info {};
    // Only our own socket file goes; another may have taken the path meanwhile.
    if (::lstat(listenerPath_.c_str(), &info) == 0 && info.st_ino == listenerInode_ &&
        info.st_dev == listenerDevice_) {
      ::unlink(listenerPath_.c_str());
    }
    listener_.reset();
  }

  void acceptMonitors() {
    while (true) {
      Fd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!client.valid()) return;
      ucred peer{};
      socklen_t length = sizeof peer;
      // The socket's mode keeps others out; the check holds even if the mode was changed.
      if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
          peer.uid != ::geteuid() || monitors_.size() >= kMaxMonitors) {
        continue;
      }
      Sink sink;
      sink.fd = std::move(client);
      sink.stream = true;
      try {
        appendFileHeader(fileHeader(), &sink.backlog);
        monitors_.push_back(std::move(sink));
      } catch (const std::bad_alloc&) {
      }
    }
  }

  // The writer thread. Owns the sinks while it runs.
  void run() {
    sigset_t all;
    sigfillset(&all);
    // No handler runs here, and a reader that went away gives EPIPE rather than SIGPIPE.
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::vector<uint8_t> batch;
    std::vector<uint32_t> lengths;
    bool stopping = false;
    while (true) {
      uint64_t lost = 0;
      {
        std::lock_guard<std::mutex> lock(queueMutex_);
        batch.swap(queue_);
        lengths.swap(lengths_);
        lost = std::exchange(queueLost_, 0);
        stopping = stopping_;
      }
      writeBatch(batch, lengths, lost);
      batch.clear();
      lengths.clear();
      if (stopping) break;
      // Woken for records: let more gather first, so that a busy process pays one wake-up per
      // batch and not one per call. A monitor sees a call at most this much later.
      if (waitForWork()) std::this_thread::sleep_for(kGatherTime);
    }
    finalFlush();
  }

  void deliverToAll(const uint8_t* data, size_t size) {
    if (file_.fd.valid()) deliver(file_, data, size);
    for (Sink& monitor : monitors_) deliver(monitor, data, size);
  }

  void writeBatch(const std::vector<uint8_t>& batch, const std::vector<uint32_t>& lengths,
                  uint64_t lost) {
    if (lost > 0) {
      std::vector<uint8_t> note;
      appendLost(lost, &note);
      deliverToAll(note.data(), note.size());
    }
    size_t offset = 0;
    for (uint32_t length : lengths) {
      deliverToAll(batch.data() + offset, length);
      offset += length;
    }
    if (file_.fd.valid() && file_.stream) flushStream(file_);
    for (Sink& monitor : monitors_) flushStream(monitor);
    monitors_.erase(
        std::remove_if(monitors_.begin(), monitors_.end(), [](const Sink& s) { return s.broken; }),
        monitors_.end());
  }

  // True when records were queued.
  bool waitForWork() {
    std::vector<pollfd> fds;
    fds.push_back({wake_.get(), POLLIN, 0});
    if (listener_.valid()) fds.push_back({listener_.get(), POLLIN, 0});
    const size_t firstStream = fds.size();
    std::vector<Sink*> streams;
    if (file_.fd.valid() && file_.stream) streams.push_back(&file_);
    for (Sink& monitor : monitors_) streams.push_back(&monitor);
    for (Sink* s : streams) {
      // A monitor sends nothing: readable means it closed. POLLOUT only while a backlog waits.
      const short events =
          static_cast<short>((s == &file_ ? 0 : POLLIN) | (s->backlog.empty() ? 0 : POLLOUT));
      fds.push_back({s->fd.get(), events, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) return false;
    uint64_t count = 0;
    while (::read(wake_.get(), &count, sizeof count) > 0) {
    }
    const bool woken = (fds[0].revents & POLLIN) != 0;
    if (listener_.valid() && (fds[1].revents & POLLIN) != 0) acceptMonitors();
    for (size_t i = 0; i < streams.size(); ++i) {
      const short revents = fds[firstStream + i].revents;
      if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        streams[i]->broken = true;
      } else if ((revents & POLLOUT) != 0) {
        flushStream(*streams[i]);
      }
    }
    if (file_.stream && file_.broken) file_ = Sink();
    monitors_.erase(
        std::remove_if(monitors_.begin(), monitors_.end(), [](const Sink& s) { return s.broken; }),
        monitors_.end());
    return woken;
  }

  // A stream gets a bounded time to take its backlog when recording stops.
  void finalFlush() {
    const uint64_t deadline = clockNs(CLOCK_MONOTONIC) + uint64_t{kFinalFlushMs} * 1000000u;
    while (true) {
      std::vector<pollfd> fds;
      std::vector<Sink*> streams;
      if (file_.fd.valid() && file_.stream) streams.push_back(&file_);
      for (Sink& monitor : monitors_) streams.push_back(&monitor);
      for (Sink* s : streams) {
        flushStream(*s);
        if (!s->broken && !s->backlog.empty()) fds.push_back({s->fd.get(), POLLOUT, 0});
      }
      const uint64_t now = clockNs(CLOCK_MONOTONIC);
      if (fds.empty() || now >= deadline) return;
      (void)::poll(fds.data(), fds.size(), static_cast<int>((deadline - now) / 1000000u) + 1);
    }
  }

  std::mutex configMutex_;  // start and stop, one at a time
  // Owned by the writer thread while it runs, by configMutex_ otherwise.
  Sink file_;
  Fd listener_;
  std::string listenerPath_;
  ino_t listenerInode_ = 0;
  dev_t listenerDevice_ = 0;
  std::vector<Sink> monitors_;
  Fd wake_;

  std::mutex queueMutex_;
  std::thread writer_;  // joinable while recording
  bool stopping_ = false;
  std::vector<uint8_t> queue_;
  std::vector<uint32_t> lengths_;
  uint64_t queueLost_ = 0;
};

void collectObjects(const AParcel& parcel, std::vector<RecordedObject>* out) {
  out->clear();
  for (const AParcel::Object& o : parcel.objects) {
    const bool remote = o.binder && o.binder->isRemote();
    out->push_back({o.offset, remote ? kRemoteObject : kLocalObject,
                    remote ? o.binder->location().object : 0});
  }
}

// The buffers of this thread's last record, reused for the next.
thread_local std::vector<uint8_t> tRecord;
thread_local std::vector<RecordedObject> tRequestObjects;
thread_local std::vector<RecordedObject> tReplyObjects;

}  // namespace

CallingIdentity recordingProcess() {
  return {gOwnPid.load(std::memory_order_relaxed), gOwnUid.load(std::memory_order_relaxed)};
}

Start startNow() {
  return {clockNs(CLOCK_REALTIME), clockNs(CLOCK_MONOTONIC)};
}

void record(const Start& start, bool received, CallingIdentity peer, uint64_t target,
            transaction_code_t code, binder_flags_t flags, const AParcel& request,
            const AParcel* reply, binder_status_t status) {
  try {
    TransactionInfo info;
    info.direction = received ? kReceived : kSent;
    info.hasReply = reply != nullptr;
    info.startNs = start.realtimeNs;
    info.durationNs = clockNs(CLOCK_MONOTONIC) - start.monotonicNs;
    info.peerPid = static_cast<int32_t>(peer.pid);
    info.peerUid = static_cast<uint32_t>(peer.uid);
    info.target = target;
    info.code = code;
    info.flags = flags;
    info.status = status;
    info.thread = threadId();
    collectObjects(request, &tRequestObjects);
    const ParcelView in{request.data.data(), request.data.size(), tRequestObjects.data(),
                        tRequestObjects.size()};
    ParcelView out;
    // A failed call's reply holds nothing the caller sees.
    if (reply != nullptr && status == STATUS_OK) {
      collectObjects(*reply, &tReplyObjects);
      out = {reply->data.data(), reply->data.size(), tReplyObjects.data(), tReplyObjects.size()};
    }
    tRecord.clear();
    appendTransaction(info, in, out, &tRecord);
    Recorder::get().enqueue(tRecord);
    if (tRecord.capacity() > (64u << 10)) std::vector<uint8_t>().swap(tRecord);
  } catch (const std::bad_alloc&) {
    // Dropped: recording never fails a transaction.
  }
}

}  // namespace binder_host::recording

namespace {

// A path from the environment with each %p replaced by the process id, so that the processes
// that inherit the variable (a service started by a test, a demo) each record on their own.
std::string withPid(const char* pattern) {
  std::string path;
  for (const char* c = pattern; *c != '\0'; ++c) {
    if (c[0] == '%' && c[1] == 'p') {
      path += std::to_string(::getpid());
      ++c;
    } else {
      path += *c;
    }
  }
  return path;
}

// BINDER_HOST_RECORD and BINDER_HOST_RECORD_SOCKET start recording when the runtime loads.
[[maybe_unused]] const bool gStartedFromEnvironment = [] {
  bool started = false;
  if (const char* path = std::getenv("BINDER_HOST_RECORD"); path != nullptr && *path != '\0') {
    started = ABinderHost_startRecording(withPid(path).c_str()) == STATUS_OK;
  }
  if (const char* path = std::getenv("BINDER_HOST_RECORD_SOCKET");
      path != nullptr && *path != '\0') {
    started = ABinderHost_serveRecording(withPid(path).c_str()) == STATUS_OK || started;
  }
  return started;
}();

}  // namespace

extern "C" {

binder_status_t ABinderHost_startRecording(const char* path) {
  using binder_host::recording::Recorder;
  if (Recorder::forkedWhileRecording()) return STATUS_INVALID_OPERATION;
  return binder_host::recording::Recorder::get().startFile(path);
}

binder_status_t ABinderHost_serveRecording(const char* path) {
  using binder_host::recording::Recorder;
  if (Recorder::forkedWhileRecording()) return STATUS_INVALID_OPERATION;
  return binder_host::recording::Recorder::get().startSocket(path);
}

void ABinderHost_stopRecording(void) {
  binder_host::recording::Recorder::get().stop();
}

}  // extern "C"
