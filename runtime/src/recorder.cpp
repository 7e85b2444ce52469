// The traffic recorder of binder_host/recorder.h. Transactions encode their record and queue it
// (never blocking on I/O, never past the queue's bound); one writer thread empties the queue into
// the destinations: a regular file (recorder_file.h) and streams that another process reads (a
// FIFO, monitors on the socket: recorder_stream.h), each of which bounds what it holds.
#include <binder_host/recorder.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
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
#include "recorder_file.h"
#include "recorder_internal.h"
#include "recorder_stream.h"
#include "recording/recording_format.h"
#include "transport/debug_log.h"
#include "transport/unique_fd.h"

namespace binder_host::recording {

std::atomic<bool> gRecording{false};

namespace {

constexpr int kFinalFlushMs = 1000;
constexpr size_t kMaxStreams = ABINDER_HOST_MAX_RECORDING_MONITORS + 1;  // and a FIFO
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

// `path` from the directory it was given in: a rotation still finds the file after a chdir.
std::string absolute(const char* path) {
  if (path[0] == '/') return path;
  char directory[PATH_MAX];
  if (::getcwd(directory, sizeof directory) == nullptr) return path;
  return std::string(directory) + "/" + path;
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
    if (!writer_.joinable() || needed > ABINDER_HOST_RECORDING_QUEUE_BYTES) {
      ++queueLost_;
      return;
    }
    try {
      // Reserved first, so that a failure leaves the queue as it was; never past the bound.
      if (queue_.capacity() < needed) {
        queue_.reserve(std::min<size_t>(std::max(needed, 2 * queue_.capacity()),
                                        ABINDER_HOST_RECORDING_QUEUE_BYTES));
      }
      if (lengths_.size() == lengths_.capacity()) {
        lengths_.reserve(std::max<size_t>(64, 2 * lengths_.capacity()));
      }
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

  binder_status_t startFile(const char* path, FileBound bound) {
    if (path == nullptr || *path == '\0') return STATUS_BAD_VALUE;
    std::lock_guard<std::mutex> config(configMutex_);
    Fd fd(::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!fd.valid()) return statusFromErrno(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return STATUS_UNKNOWN_ERROR;
    if (S_ISFIFO(info.st_mode)) {
      auto fifo = std::make_unique<RecordStream>();
      if (!fifo->open(std::move(fd), 0, ABINDER_HOST_RECORDING_MONITOR_BYTES, fileHeader())) {
        return STATUS_NO_MEMORY;
      }
      stopWriter();
      file_.reset();
      fifo_ = std::move(fifo);
      return startWriter();
    }
    if (!S_ISREG(info.st_mode)) return STATUS_BAD_VALUE;
    int error = RecordFile::claim(fd.get());
    if (error == EWOULDBLOCK && file_ != nullptr && file_->holds(info)) {
      // Our own recording, started again: its lock goes with it.
      stopWriter();
      file_.reset();
      error = RecordFile::claim(fd.get());
    }
    // Another process recording into this file (a child that inherited the variable, say)
    // holds the lock: it is left alone rather than emptied and written over.
    if (error == EWOULDBLOCK) return STATUS_ALREADY_EXISTS;
    if (error != 0) return statusFromErrno(error);
    auto file = std::make_unique<RecordFile>();
    if (file->start(std::move(fd), absolute(path), bound, fileHeader()) != 0) {
      return STATUS_UNKNOWN_ERROR;
    }
    stopWriter();
    fifo_.reset();
    file_ = std::move(file);
    return startWriter();
  }

  binder_status_t startSocket(const char* path) {
    sockaddr_un addr{};
    if (path == nullptr || std::strlen(path) == 0 || std::strlen(path) >= sizeof addr.sun_path) {
      return STATUS_BAD_VALUE;
    }
    std::string listenerPath = path;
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
    listenerPath_ = std::move(listenerPath);
    listenerInode_ = bound.st_ino;
    listenerDevice_ = bound.st_dev;
    return startWriter();
  }

  void stop() {
    if (forkedWhileRecording()) return;
    std::lock_guard<std::mutex> config(configMutex_);
    stopWriter();
    file_.reset();
    fifo_.reset();
    closeListener();
    monitors_.clear();
    publishFigures();
    std::lock_guard<std::mutex> lock(queueMutex_);
    droppedBehind_ = 0;
  }

  void figures(ABinderHost_RecordingFigures* out) {
    {
      std::lock_guard<std::mutex> lock(figuresMutex_);
      *out = figures_;
    }
    std::lock_guard<std::mutex> lock(queueMutex_);
    out->droppedBehind = droppedBehind_ + queueLost_;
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
    if (file_ == nullptr && fifo_ == nullptr && !listener_.valid()) return STATUS_OK;
    gOwnPid.store(::getpid(), std::memory_order_relaxed);
    gOwnUid.store(::getuid(), std::memory_order_relaxed);
    if (!wake_.valid()) {
      wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
      if (!wake_.valid()) return STATUS_NO_MEMORY;
    }
    publishFigures();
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
          peer.uid != ::geteuid() || monitors_.size() >= ABINDER_HOST_MAX_RECORDING_MONITORS) {
        continue;
      }
      try {
        auto monitor = std::make_unique<RecordStream>();
        if (monitor->open(std::move(client), peer.pid, ABINDER_HOST_RECORDING_MONITOR_BYTES,
                          fileHeader())) {
          monitors_.push_back(std::move(monitor));
        }
      } catch (const std::bad_alloc&) {
      }
    }
  }

  // The writer thread. Owns the destinations while it runs.
  void run() {
    sigset_t all;
    sigfillset(&all);
    // No handler runs here, a reader that went away gives EPIPE rather than SIGPIPE, and a file
    // past RLIMIT_FSIZE gives EFBIG rather than SIGXFSZ.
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
        droppedBehind_ += lost;
        stopping = stopping_;
      }
      writeBatch(batch, lengths, lost);
      batch.clear();
      lengths.clear();
      publishFigures();
      if (stopping) break;
      // Woken for records: let more gather first, so that a busy process pays one wake-up per
      // batch and not one per call. A monitor sees a call at most this much later.
      const bool woken = waitForWork();
      publishFigures();
      if (woken) std::this_thread::sleep_for(kGatherTime);
    }
    finalFlush();
  }

  template <class Visit>
  void forEachStream(Visit visit) {
    if (fifo_ != nullptr) visit(*fifo_);
    for (const std::unique_ptr<RecordStream>& monitor : monitors_) visit(*monitor);
  }

  void dropBrokenStreams() {
    if (fifo_ != nullptr && fifo_->broken()) fifo_.reset();
    monitors_.erase(std::remove_if(monitors_.begin(), monitors_.end(),
                                   [](const auto& monitor) { return monitor->broken(); }),
                    monitors_.end());
  }

  void writeBatch(const std::vector<uint8_t>& batch, const std::vector<uint32_t>& lengths,
                  uint64_t lost) {
    if (file_ != nullptr) {
      if (lost > 0) file_->noteLost(lost);
      file_->write(batch.data(), lengths.data(), lengths.size());
    }
    forEachStream([&](RecordStream& stream) {
      if (lost > 0) stream.noteLost(lost);
      size_t offset = 0;
      for (uint32_t length : lengths) {
        stream.deliver(batch.data() + offset, length);
        offset += length;
      }
      stream.flush();
    });
    dropBrokenStreams();
  }

  // True when records were queued.
  bool waitForWork() {
    // The wake-up, the listener, then each stream: nothing here allocates.
    std::array<pollfd, kMaxStreams + 2> fds;
    std::array<RecordStream*, kMaxStreams> streams;
    size_t count = 0;
    fds[count++] = {wake_.get(), POLLIN, 0};
    const bool listening = listener_.valid();
    if (listening) fds[count++] = {listener_.get(), POLLIN, 0};
    const size_t firstStream = count;
    forEachStream([&](RecordStream& stream) {
      // A monitor sends nothing: readable means it closed. POLLOUT only while bytes wait.
      const short events = static_cast<short>((&stream == fifo_.get() ? 0 : POLLIN) |
                                              (stream.waiting() ? POLLOUT : 0));
      streams[count - firstStream] = &stream;
      fds[count++] = {stream.fd(), events, 0};
    });
    if (::poll(fds.data(), count, -1) < 0) return false;
    uint64_t wakes = 0;
    while (::read(wake_.get(), &wakes, sizeof wakes) > 0) {
    }
    for (size_t i = firstStream; i < count; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        streams[i - firstStream]->breakOff();
      } else if ((fds[i].revents & POLLOUT) != 0) {
        streams[i - firstStream]->flush();
      }
    }
    dropBrokenStreams();
    if (listening && (fds[1].revents & POLLIN) != 0) acceptMonitors();
    return (fds[0].revents & POLLIN) != 0;
  }

  // A stream gets a bounded time to take what waits for it when recording stops.
  void finalFlush() {
    if (file_ != nullptr) file_->finish();
    const uint64_t deadline = clockNs(CLOCK_MONOTONIC) + uint64_t{kFinalFlushMs} * 1000000u;
    while (true) {
      std::array<pollfd, kMaxStreams> fds;
      size_t count = 0;
      forEachStream([&](RecordStream& stream) {
        stream.flush();
        if (!stream.broken() && stream.waiting()) fds[count++] = {stream.fd(), POLLOUT, 0};
      });
      const uint64_t now = clockNs(CLOCK_MONOTONIC);
      if (count == 0 || now >= deadline) break;
      (void)::poll(fds.data(), count, static_cast<int>((deadline - now) / 1000000u) + 1);
    }
    publishFigures();
  }

  // By the writer thread, or under configMutex_ while it does not run.
  void publishFigures() {
    ABinderHost_RecordingFigures figures{};
    if (file_ != nullptr) {
      figures.destinations |= ABINDER_HOST_RECORDING_TO_FILE;
      file_->addFigures(&figures);
    }
    if (fifo_ != nullptr) {
      figures.destinations |= ABINDER_HOST_RECORDING_TO_FIFO;
      figures.fifo = fifo_->figures();
    }
    if (listener_.valid()) figures.destinations |= ABINDER_HOST_RECORDING_TO_SOCKET;
    for (const std::unique_ptr<RecordStream>& monitor : monitors_) {
      figures.monitors[figures.monitorCount++] = monitor->figures();
    }
    std::lock_guard<std::mutex> lock(figuresMutex_);
    figures_ = figures;
  }

  std::mutex configMutex_;  // start and stop, one at a time
  // Owned by the writer thread while it runs, by configMutex_ otherwise.
  std::unique_ptr<RecordFile> file_;
  std::unique_ptr<RecordStream> fifo_;
  Fd listener_;
  std::string listenerPath_;
  ino_t listenerInode_ = 0;
  dev_t listenerDevice_ = 0;
  std::vector<std::unique_ptr<RecordStream>> monitors_;
  Fd wake_;

  std::mutex queueMutex_;
  std::thread writer_;  // joinable while recording
  bool stopping_ = false;
  std::vector<uint8_t> queue_;
  std::vector<uint32_t> lengths_;
  uint64_t queueLost_ = 0;      // since the writer last took the queue
  uint64_t droppedBehind_ = 0;  // before that, since recording last stopped

  std::mutex figuresMutex_;
  ABinderHost_RecordingFigures figures_{};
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

using binder_host::recording::FileBound;
using binder_host::recording::Recorder;
using binder_host::transport::noticeLine;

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

// Decimal bytes, or with a K, M or G suffix ("64M"); false for anything else.
bool parseSize(const char* text, uint64_t* size) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0) return false;
  int shift = 0;
  switch (*end) {
    case '\0':
      break;
    case 'K':
    case 'k':
      shift = 10;
      break;
    case 'M':
    case 'm':
      shift = 20;
      break;
    case 'G':
    case 'g':
      shift = 30;
      break;
    default:
      return false;
  }
  if (shift != 0 && *++end != '\0') return false;
  if (value > (UINT64_MAX >> shift)) return false;
  *size = static_cast<uint64_t>(value) << shift;
  return true;
}

// Why a recording the environment asked for did not start, in the operator's words.
const char* refusal(binder_status_t status) {
  switch (status) {
    case STATUS_ALREADY_EXISTS:
      return "another process records there";
    case STATUS_PERMISSION_DENIED:
      return "permission denied";
    case STATUS_NAME_NOT_FOUND:
      return "no such directory, or a FIFO that nobody reads";
    case STATUS_BAD_VALUE:
      return "the path is too long, or holds something the recorder does not write to (a link, "
             "a directory, a device)";
    default:
      return "an unexpected error";
  }
}

const char* fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

binder_status_t startFileFromEnvironment(const std::string& path) {
  uint64_t maxBytes = ABINDER_HOST_RECORDING_DEFAULT_FILE_BYTES;
  uint64_t files = ABINDER_HOST_RECORDING_DEFAULT_FILES;
  const char* bytesText = fromEnvironment("BINDER_HOST_RECORD_MAX_BYTES");
  const char* filesText = fromEnvironment("BINDER_HOST_RECORD_FILES");
  const bool bytesFit = bytesText == nullptr ||
                        (parseSize(bytesText, &maxBytes) &&
                         (maxBytes == 0 || maxBytes >= ABINDER_HOST_RECORDING_MIN_FILE_BYTES));
  const bool filesFit =
      filesText == nullptr ||
      (std::strspn(filesText, "0123456789") == std::strlen(filesText) &&
       parseSize(filesText, &files) && files >= 1 && files <= ABINDER_HOST_RECORDING_MAX_FILES);
  if (!bytesFit) {
    noticeLine(
        "not recording to %s: BINDER_HOST_RECORD_MAX_BYTES=%s is neither 0 (no bound) nor a "
        "size of at least %dM, such as 64M",
        path.c_str(), bytesText, ABINDER_HOST_RECORDING_MIN_FILE_BYTES >> 20);
    return STATUS_BAD_VALUE;
  }
  if (!filesFit) {
    noticeLine("not recording to %s: BINDER_HOST_RECORD_FILES=%s is not a count of 1 to %d",
               path.c_str(), filesText, ABINDER_HOST_RECORDING_MAX_FILES);
    return STATUS_BAD_VALUE;
  }
  const binder_status_t status =
      ABinderHost_startRecordingFiles(path.c_str(), maxBytes, static_cast<uint32_t>(files));
  if (status != STATUS_OK) {
    noticeLine("BINDER_HOST_RECORD=%s: not recording: %s", path.c_str(), refusal(status));
  }
  return status;
}

// BINDER_HOST_RECORD and BINDER_HOST_RECORD_SOCKET start recording when the runtime loads.
[[maybe_unused]] const bool gStartedFromEnvironment = [] {
  bool started = false;
  if (const char* path = fromEnvironment("BINDER_HOST_RECORD")) {
    started = startFileFromEnvironment(withPid(path)) == STATUS_OK;
  }
  if (const char* path = fromEnvironment("BINDER_HOST_RECORD_SOCKET")) {
    const std::string socket = withPid(path);
    const binder_status_t status = ABinderHost_serveRecording(socket.c_str());
    if (status != STATUS_OK) {
      noticeLine("BINDER_HOST_RECORD_SOCKET=%s: not serving monitors: %s", socket.c_str(),
                 refusal(status));
    }
    started = status == STATUS_OK || started;
  }
  return started;
}();

// Memory that runs out is a status here, never an exception out of the C API. What a start
// allocates, it allocates before it stops what records now.
template <class Start>
binder_status_t guarded(Start start) {
  if (Recorder::forkedWhileRecording()) return STATUS_INVALID_OPERATION;
  try {
    return start();
  } catch (const std::bad_alloc&) {
    return STATUS_NO_MEMORY;
  }
}

}  // namespace

extern "C" {

binder_status_t ABinderHost_startRecording(const char* path) {
  return ABinderHost_startRecordingFiles(path, ABINDER_HOST_RECORDING_DEFAULT_FILE_BYTES,
                                         ABINDER_HOST_RECORDING_DEFAULT_FILES);
}

binder_status_t ABinderHost_startRecordingFiles(const char* path, uint64_t maxFileBytes,
                                                uint32_t files) {
  if ((maxFileBytes != 0 && maxFileBytes < ABINDER_HOST_RECORDING_MIN_FILE_BYTES) || files < 1 ||
      files > ABINDER_HOST_RECORDING_MAX_FILES) {
    return STATUS_BAD_VALUE;
  }
  return guarded([&] { return Recorder::get().startFile(path, FileBound{maxFileBytes, files}); });
}

binder_status_t ABinderHost_serveRecording(const char* path) {
  return guarded([&] { return Recorder::get().startSocket(path); });
}

void ABinderHost_getRecordingFigures(ABinderHost_RecordingFigures* out) {
  if (out != nullptr) Recorder::get().figures(out);
}

void ABinderHost_stopRecording(void) {
  binder_host::recording::Recorder::get().stop();
}

}  // extern "C"
