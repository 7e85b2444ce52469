// The runtime's traffic recorder in one process: what a record holds, where the recorder agrees
// to write (and where it refuses), threads that record at once, and monitors on its socket,
// including one that does not read.
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <binder_host/recorder.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "recording_format.h"

namespace {

using namespace binder_host::recording;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr char kDescriptor[] = "recorder.test.Echo";

// Answers a request of one int32 and any padding bytes with the int32 plus one.
binder_status_t onTransact(AIBinder*, transaction_code_t, const AParcel* in, AParcel* out) {
  int32_t value = 0;
  // A request without a readable int32 ends here with the read's own status, before anything is
  // written to the reply.
  if (auto s = AParcel_readInt32(in, &value); s != STATUS_OK) return s;
  return AParcel_writeInt32(out, value + 1);
}

AIBinder_Class* echoClass() {
  // The static is initialised once even if threads race here, so every binder in the tests shares
  // one class. The binders carry no user data: the create callback hands back the null given to
  // AIBinder_new, and the destroy callback has nothing to free.
  static AIBinder_Class* clazz = AIBinder_Class_define(
      kDescriptor, [](void* args) { return args; }, [](void*) {}, onTransact);
  return clazz;
}

// Owns one strong reference to a local echo binder, taken at construction and dropped in the
// destructor. A copy would drop the same reference twice, so copying is deleted.
class EchoBinder {
 public:
  EchoBinder() : binder_(AIBinder_new(echoClass(), nullptr)) {}
  ~EchoBinder() { AIBinder_decStrong(binder_); }
  EchoBinder(const EchoBinder&) = delete;
  EchoBinder& operator=(const EchoBinder&) = delete;

  // The value and `padding` bytes of `fill`; the reply's int32, or the status negated.
  binder_status_t call(int32_t value, binder_flags_t flags = 0, size_t padding = 0,
                       uint8_t fill = 0, transaction_code_t code = FIRST_CALL_TRANSACTION) {
    AParcel* in = nullptr;
    // Preparing the transaction, rather than creating a bare parcel, writes the interface token
    // that the binder checks before onTransact runs.
    if (auto s = AIBinder_prepareTransaction(binder_, &in); s != STATUS_OK) return s;
    (void)AParcel_writeInt32(in, value);
    // Without padding not even an array length is written, so the request is exactly the token and
    // one int32. With padding, a four-byte length and the bytes, rounded up to a multiple of four,
    // follow the value.
    if (padding > 0) {
      std::vector<int8_t> bytes(padding, static_cast<int8_t>(fill));
      (void)AParcel_writeByteArray(in, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    AParcel* out = nullptr;
    // The transaction takes ownership of `in` whatever its outcome, so only the reply is deleted
    // here.
    const binder_status_t status = AIBinder_transact(binder_, code, &in, &out, flags);
    // The reply is released unread: a caller learns the status alone, and the tests check reply
    // bytes through the recording.
    AParcel_delete(out);
    return status;
  }

 private:
  AIBinder* const binder_;
};

class TempDir {
 public:
  TempDir() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char name[] = "/tmp/ztchip-recorder-test.XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  ~TempDir() {
    // FTW_DEPTH visits a directory after its contents, so it is empty when removed. FTW_PHYS does
    // not follow symbolic links, so a link is removed itself and what it points to is not walked.
    nftw(
        path_.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 8,
        FTW_DEPTH | FTW_PHYS);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A file that cannot be opened reads as empty, so tests must check the contents and not just that
// the read returned.
Bytes readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Recording {
  FileHeader header;
  std::vector<Entry> entries;
  bool whole = false;  // every byte decoded
};

// Decodes a finished recording in one go: the whole file is fed first, then entries are taken
// until the decoder gives something other than kOk.
Recording decodeAll(const Bytes& bytes) {
  Recording recording;
  StreamDecoder decoder;
  decoder.feed(bytes.data(), bytes.size());
  Entry entry;
  DecodeResult result;
  while ((result = decoder.next(&entry)) == DecodeResult::kOk) recording.entries.push_back(entry);
  recording.header = decoder.header();
  // Running out of input is the normal end, but only with nothing pending; leftover bytes mean a
  // record cut short, and kMalformed means a broken one.
  recording.whole = result == DecodeResult::kNeedMore && decoder.pending() == 0;
  return recording;
}

// The interface token a request starts with: length, descriptor, NUL, padding.
constexpr size_t kTokenSize = 4 + ((sizeof kDescriptor + 3) & ~size_t{3});

// The int32 a request carries after the token: the value EchoBinder::call sent; -1 for none.
int32_t valueOf(const Entry& entry) {
  const Bytes& data = entry.transaction.request.data;
  int32_t value = -1;
  if (entry.type == kTransaction && data.size() >= kTokenSize + 4) {
    std::memcpy(&value, data.data() + kTokenSize, 4);
  }
  return value;
}

// Polls `condition` every millisecond until it holds or 10 s pass.
template <class Condition>
bool eventually(Condition condition) {
  const auto deadline = Clock::now() + 10s;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

ABinderHost_RecordingFigures recordingFigures() {
  ABinderHost_RecordingFigures figures{};
  ABinderHost_getRecordingFigures(&figures);
  return figures;
}

class RecorderTest : public ::testing::Test {
 protected:
  // The recorder is state of the whole process, not of a fixture. TearDown runs even after a
  // failed ASSERT and before the members are destroyed, so a recording does not leak into the next
  // test or outlive its directory.
  void TearDown() override { ABinderHost_stopRecording(); }
  TempDir dir_;
  EchoBinder echo_;
};

TEST_F(RecorderTest, RecordsWhatACallCarries) {
  const std::string path = dir_.file("calls.rec");
  ASSERT_EQ(ABinderHost_startRecording(path.c_str()), STATUS_OK);
  EXPECT_EQ(echo_.call(41), STATUS_OK);
  EXPECT_EQ(echo_.call(7, FLAG_ONEWAY), STATUS_OK);
  ABinderHost_stopRecording();
  EXPECT_EQ(echo_.call(1), STATUS_OK);  // not recorded any more

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const Recording recording = decodeAll(readAll(path));
  ASSERT_TRUE(recording.whole);
  EXPECT_EQ(recording.header.pid, ::getpid());
  ASSERT_EQ(recording.entries.size(), 2u);

  const TransactionRecord& twoWay = recording.entries[0].transaction;
  EXPECT_EQ(twoWay.info.direction, kSent);
  EXPECT_TRUE(twoWay.info.hasReply);
  EXPECT_EQ(twoWay.info.peerPid, ::getpid());
  EXPECT_EQ(twoWay.info.target, 0u);
  EXPECT_EQ(twoWay.info.code, static_cast<uint32_t>(FIRST_CALL_TRANSACTION));
  EXPECT_EQ(twoWay.info.status, STATUS_OK);
  EXPECT_GT(twoWay.info.startNs, 0u);
  // The token and then 41; the reply is 42.
  ASSERT_EQ(twoWay.request.data.size(), kTokenSize + 4);
  EXPECT_EQ(valueOf(recording.entries[0]), 41);
  ASSERT_EQ(twoWay.reply.data.size(), 4u);
  int32_t value = 0;
  std::memcpy(&value, twoWay.reply.data.data(), 4);
  EXPECT_EQ(value, 42);

  const TransactionRecord& oneWay = recording.entries[1].transaction;
  EXPECT_FALSE(oneWay.info.hasReply);
  EXPECT_EQ(oneWay.info.flags, static_cast<uint32_t>(FLAG_ONEWAY));
  EXPECT_TRUE(oneWay.reply.data.empty());
}

TEST_F(RecorderTest, FailedCallKeepsItsStatusAndNoReply) {
  const std::string path = dir_.file("failed.rec");
  ASSERT_EQ(ABinderHost_startRecording(path.c_str()), STATUS_OK);
  AParcel* in = AParcel_create();  // no token: the binder refuses it
  AParcel* out = nullptr;
  AIBinder* binder = AIBinder_new(echoClass(), nullptr);
  EXPECT_EQ(AIBinder_transact(binder, FIRST_CALL_TRANSACTION, &in, &out, 0), STATUS_BAD_TYPE);
  AIBinder_decStrong(binder);
  ABinderHost_stopRecording();
  const Recording recording = decodeAll(readAll(path));
  ASSERT_EQ(recording.entries.size(), 1u);
  EXPECT_EQ(recording.entries[0].transaction.info.status, STATUS_BAD_TYPE);
  // The flag tells that the call was two-way, not that an answer came: this call failed, yet the
  // flag is set and the reply is empty.
  EXPECT_TRUE(recording.entries[0].transaction.info.hasReply);
  EXPECT_TRUE(recording.entries[0].transaction.reply.data.empty());
}

// Where the recorder writes and where it refuses to, leaving what is there alone.
TEST_F(RecorderTest, FilePaths) {
  const std::string victim = dir_.file("victim");
  std::ofstream(victim) << "keep me";
  // The mode is set explicitly because the umask decides what the stream created. Had the recorder
  // followed the link, the text or this mode would have changed.
  ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
  const std::string link = dir_.file("link");
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  const std::string old = dir_.file("old.rec");
  std::ofstream(old) << "an older recording, readable by all";
  // Wider than a recording may be, so the check for 0600 below shows that starting on an existing
  // file narrows its mode.
  ASSERT_EQ(::chmod(old.c_str(), 0644), 0);
  const std::string directory = dir_.file("dir");
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);

  struct Case {
    const char* name;
    const char* path;
    binder_status_t status;
  };
  // The accepted path must stay last: it leaves a recording running into old.rec, which the checks
  // after the loop stop and read.
  const Case cases[] = {
      {"null", nullptr, STATUS_BAD_VALUE},
      {"empty", "", STATUS_BAD_VALUE},
      {"symbolic link", link.c_str(), STATUS_BAD_VALUE},
      {"directory", directory.c_str(), STATUS_BAD_VALUE},
      {"device", "/dev/null", STATUS_BAD_VALUE},
      {"missing directory", "/nonexistent-dir/x.rec", STATUS_NAME_NOT_FOUND},
      {"own older file", old.c_str(), STATUS_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ABinderHost_startRecording(c.path), c.status);
  }
  EXPECT_EQ(readAll(victim), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
  struct stat info {};
  ASSERT_EQ(::lstat(victim.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat(old.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ABinderHost_stopRecording();
  // No call was made, so only a file header is expected. A count of zero would also come from
  // leftover old text that fails to decode, hence the check for a whole recording as well.
  EXPECT_EQ(decodeAll(readAll(old)).entries.size(), 0u);
  EXPECT_TRUE(decodeAll(readAll(old)).whole);
}

// Starting again on the file being recorded into begins it anew.
TEST_F(RecorderTest, StartingAgainOnTheSameFile) {
  const std::string path = dir_.file("again.rec");
  ASSERT_EQ(ABinderHost_startRecording(path.c_str()), STATUS_OK);
  EXPECT_EQ(echo_.call(1), STATUS_OK);
  // There is no stop in between: the second start has to end the first recording itself. The entry
  // of the first call is discarded, leaving one.
  ASSERT_EQ(ABinderHost_startRecording(path.c_str()), STATUS_OK);
  EXPECT_EQ(echo_.call(2), STATUS_OK);
  ABinderHost_stopRecording();
  const Recording recording = decodeAll(readAll(path));
  EXPECT_TRUE(recording.whole);
  EXPECT_EQ(recording.entries.size(), 1u);
}

TEST_F(RecorderTest, FileBoundsOutsideTheLimitsAreRefused) {
  const std::string path = dir_.file("bounded.rec");
  constexpr uint64_t kLeast = ABINDER_HOST_RECORDING_MIN_FILE_BYTES;
  struct Case {
    const char* name;
    uint64_t maxFileBytes;
    uint32_t files;
    binder_status_t status;
  };
  const Case cases[] = {
      {"bound below the least", kLeast - 1, 2, STATUS_BAD_VALUE},
      {"no files", kLeast, 0, STATUS_BAD_VALUE},
      {"too many files", kLeast, ABINDER_HOST_RECORDING_MAX_FILES + 1, STATUS_BAD_VALUE},
      {"the least bound, the most files", kLeast, ABINDER_HOST_RECORDING_MAX_FILES, STATUS_OK},
      {"no bound", 0, 1, STATUS_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ABinderHost_startRecordingFiles(path.c_str(), c.maxFileBytes, c.files), c.status);
  }
}

// A full file moves aside and a new one begins, each whole and within the bound, the newest at
// the path; the oldest goes past the count kept. Every record is in exactly one file, in order.
TEST_F(RecorderTest, FullFilesRotate) {
  constexpr uint64_t kBound = ABINDER_HOST_RECORDING_MIN_FILE_BYTES;
  constexpr size_t kPadding = 64 << 10;
  constexpr int kCalls = 4 * kBound / kPadding;  // four files' worth and more
  for (const uint32_t files : {3u, 1u}) {
    SCOPED_TRACE(std::to_string(files) + " files");
    const std::string path = dir_.file("rotated" + std::to_string(files) + ".rec");
    ASSERT_EQ(ABinderHost_startRecordingFiles(path.c_str(), kBound, files), STATUS_OK);
    for (int i = 0; i < kCalls; ++i) {
      ASSERT_EQ(echo_.call(i, 0, kPadding), STATUS_OK);
      // Paced by what the file took, so that the queue never drops one.
      if (i % 32 == 31) {
        ASSERT_TRUE(eventually([&] { return recordingFigures().fileRecords == i + 1u; }));
      }
    }
    ASSERT_TRUE(eventually([&] { return recordingFigures().fileRecords == kCalls; }));
    const ABinderHost_RecordingFigures figures = recordingFigures();
    EXPECT_EQ(figures.destinations, uint32_t{ABINDER_HOST_RECORDING_TO_FILE});
    EXPECT_GE(figures.fileRotations, 4u);
    EXPECT_EQ(figures.fileDropped + figures.fileFailedWrites + figures.droppedBehind, 0u);
    ABinderHost_stopRecording();
    EXPECT_EQ(recordingFigures().destinations, 0u);

    std::vector<int32_t> values;  // oldest first
    for (uint32_t n = files; n-- > 0;) {
      const std::string name = n == 0 ? path : path + "." + std::to_string(n);
      const Bytes bytes = readAll(name);
      EXPECT_LE(bytes.size(), kBound) << name;
      const Recording recording = decodeAll(bytes);
      EXPECT_TRUE(recording.whole) << name;
      for (const Entry& entry : recording.entries) values.push_back(valueOf(entry));
    }
    EXPECT_NE(::access((path + "." + std::to_string(files)).c_str(), F_OK), 0);
    ASSERT_FALSE(values.empty());
    EXPECT_GT(values.front(), 0);
    EXPECT_EQ(values.back(), kCalls - 1);
    for (size_t k = 1; k < values.size(); ++k) ASSERT_EQ(values[k], values[k - 1] + 1) << k;
  }
}

// Records of many threads at once come out whole, each once.
TEST_F(RecorderTest, ThreadsNeverInterleaveRecords) {
  const std::string path = dir_.file("threads.rec");
  ASSERT_EQ(ABinderHost_startRecording(path.c_str()), STATUS_OK);
  constexpr int kThreads = 8;
  constexpr int kCalls = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kCalls; ++i) {
        // Sizes from 0 to a few KiB, so records straddle any buffer boundary.
        (void)echo_.call(t * kCalls + i, 0, static_cast<size_t>((i * 37) % 5000),
                         static_cast<uint8_t>(t));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ABinderHost_stopRecording();

  const Recording recording = decodeAll(readAll(path));
  ASSERT_TRUE(recording.whole);
  ASSERT_EQ(recording.entries.size(), static_cast<size_t>(kThreads * kCalls));
  std::vector<int> seen(kThreads * kCalls, 0);
  for (const Entry& entry : recording.entries) {
    const Bytes& data = entry.transaction.request.data;
    const int32_t value = valueOf(entry);
    ASSERT_GE(value, 0);
    ASSERT_LT(value, kThreads * kCalls);
    ++seen[static_cast<size_t>(value)];
    const uint8_t fill = static_cast<uint8_t>(value / kCalls);
    const size_t padding = static_cast<size_t>(((value % kCalls) * 37) % 5000);
    if (padding > 0) {
      ASSERT_EQ(data.size(), kTokenSize + 8 + ((padding + 3) & ~size_t{3}));
      for (size_t k = 0; k < padding; ++k) ASSERT_EQ(data[kTokenSize + 8 + k], fill);
    }
  }
  for (int count : seen) EXPECT_EQ(count, 1);
}

// A FIFO whose reader leaves: recording stops there, calls go on, and no SIGPIPE kills us.
TEST_F(RecorderTest, FifoReaderThatLeavesFailsNothing) {
  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ABinderHost_startRecording(fifo.c_str()), STATUS_NAME_NOT_FOUND);  // nobody reads
  // Opening a FIFO for reading normally blocks until a writer opens it, and the writer would be
  // started by this same thread; O_NONBLOCK avoids that deadlock.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(ABinderHost_startRecording(fifo.c_str()), STATUS_OK);
  EXPECT_EQ(echo_.call(1), STATUS_OK);
  ::close(reader);
  // One call could return before the recorder's writer meets the closed pipe, so many follow, and
  // each must still succeed.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(echo_.call(i, 0, 1000), STATUS_OK);
}

// Returns a connected descriptor that the caller closes, or -1. The path must be shorter than
// sun_path, 108 bytes on Linux; the zeroed address supplies the terminating NUL.
int connectTo(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads from `fd` into `decoder` until `done` holds for the entries so far or 10 s pass.
template <class Done>
bool readUntil(int fd, StreamDecoder* decoder, std::vector<Entry>* entries, Done done) {
  const auto deadline = Clock::now() + 10s;
  std::vector<uint8_t> chunk(1 << 16);
  // The condition is tested before each wait, so entries already held can satisfy it without a
  // read, and a condition that has side effects runs once per round.
  while (!done(*entries)) {
    if (Clock::now() >= deadline) return false;
    pollfd p{fd, POLLIN, 0};
    // The short timeout brings the loop back to the deadline and to `done` even when nothing
    // arrives.
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    // Zero means the recorder closed the stream, so `done` can no longer come true by reading.
    if (n <= 0) return false;
    decoder->feed(chunk.data(), static_cast<size_t>(n));
    // A chunk may hold several records and end inside one. The decoder keeps the unfinished part,
    // which is why the caller passes the same decoder to successive calls.
    Entry entry;
    while (decoder->next(&entry) == DecodeResult::kOk) entries->push_back(entry);
  }
  return true;
}

TEST_F(RecorderTest, MonitorSeesCallsFromWhenItConnects) {
  const std::string path = dir_.file("monitor.sock");
  ASSERT_EQ(ABinderHost_serveRecording(path.c_str()), STATUS_OK);
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const int fd = connectTo(path);
  ASSERT_GE(fd, 0);
  // A connect succeeds as soon as the kernel queues it, before the recorder has accepted. Waiting
  // for the header shows that the monitor is known, so the calls below cannot come too early for
  // it.
  StreamDecoder decoder;
  std::vector<Entry> entries;
  // The header arrives first; calls after it follow.
  ASSERT_TRUE(readUntil(fd, &decoder, &entries, [&](const auto&) { return decoder.haveHeader(); }));
  EXPECT_EQ(decoder.header().pid, ::getpid());
  EXPECT_EQ(echo_.call(100), STATUS_OK);
  EXPECT_EQ(echo_.call(200, FLAG_ONEWAY), STATUS_OK);
  ASSERT_TRUE(readUntil(fd, &decoder, &entries, [](const auto& e) { return e.size() >= 2; }));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].transaction.info.hasReply);
  EXPECT_FALSE(entries[1].transaction.info.hasReply);

  // Stopping closes the stream after what was queued, and removes the socket file.
  ABinderHost_stopRecording();
  char byte;
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  // Zero is the end of the stream; any byte still unread would make this 1.
  EXPECT_EQ(::read(fd, &byte, 1), 0);
  EXPECT_NE(::lstat(path.c_str(), &info), 0);
  ::close(fd);
}

TEST_F(RecorderTest, SocketPaths) {
  const std::string file = dir_.file("a-file");
  std::ofstream(file) << "not a socket";
  const std::string stale = dir_.file("stale.sock");
  {
    // A socket file that nobody answers any more.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, stale.data(), stale.size());
    // Binding creates the socket file and closing the descriptor leaves it behind. Nothing listens
    // on it, so a connect is refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  const std::string live = dir_.file("live.sock");
  // Declared outside the block because it must stay open while the cases run.
  const int liveFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, live.data(), live.size());
    ASSERT_EQ(::bind(liveFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    // Listening is enough to look alive: a connect succeeds from the backlog without an accept.
    ASSERT_EQ(::listen(liveFd, 1), 0);
  }
  // At 125 characters this exceeds what sun_path holds.
  const std::string tooLong = "/tmp/" + std::string(120, 'x');
  struct Case {
    const char* name;
    const char* path;
    binder_status_t status;
  };
  // The stale path comes last because it succeeds, and the connection after the loop needs that
  // socket still being served.
  const Case cases[] = {
      {"null", nullptr, STATUS_BAD_VALUE},
      {"too long", tooLong.c_str(), STATUS_BAD_VALUE},
      {"not a socket", file.c_str(), STATUS_BAD_VALUE},
      {"someone answers", live.c_str(), STATUS_ALREADY_EXISTS},
      {"stale socket", stale.c_str(), STATUS_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ABinderHost_serveRecording(c.path), c.status);
  }
  // The refused file keeps its 12 bytes of text.
  EXPECT_EQ(readAll(file).size(), 12u);
  const int fd = connectTo(stale);
  EXPECT_GE(fd, 0);
  ::close(fd);
  ::close(liveFd);
}

// A monitor that stops reading costs a bounded backlog: records past it are dropped for that
// monitor alone, and it is told how many before the next one it gets.
TEST_F(RecorderTest, StalledMonitorGetsALostNote) {
  const std::string path = dir_.file("slow.sock");
  const std::string file = dir_.file("all.rec");
  ASSERT_EQ(ABinderHost_startRecording(file.c_str()), STATUS_OK);
  ASSERT_EQ(ABinderHost_serveRecording(path.c_str()), STATUS_OK);
  const int fd = connectTo(path);
  ASSERT_GE(fd, 0);
  StreamDecoder decoder;
  std::vector<Entry> entries;
  ASSERT_TRUE(readUntil(fd, &decoder, &entries, [&](const auto&) { return decoder.haveHeader(); }));

  // 64 KiB each: more than a monitor's budget and its socket hold, less than the queue, so the
  // file loses none however late the writer runs.
  constexpr int kCalls = (ABINDER_HOST_RECORDING_MONITOR_BYTES + (2 << 20)) / (64 << 10);
  static_assert(kCalls * (64 << 10) < ABINDER_HOST_RECORDING_QUEUE_BYTES);
  for (int i = 0; i < kCalls; ++i) ASSERT_EQ(echo_.call(i, 0, 64 << 10), STATUS_OK);
  const auto sawLost = [](const std::vector<Entry>& e) {
    for (const Entry& entry : e) {
      if (entry.type == kLost) return true;
    }
    return false;
  };
  // What the backlog held arrives; the next record after it comes with the note.
  ASSERT_TRUE(readUntil(fd, &decoder, &entries, [&](const std::vector<Entry>& e) {
    if (!sawLost(e)) (void)echo_.call(-1);
    return sawLost(e);
  }));
  uint64_t lost = 0;
  size_t seen = 0;  // of the 64 KiB calls
  for (const Entry& entry : entries) {
    lost += entry.type == kLost ? entry.lost : 0;
    seen += valueOf(entry) >= 0 ? 1 : 0;
  }
  EXPECT_GT(lost, 0u);
  EXPECT_LT(seen, static_cast<size_t>(kCalls));
  ::close(fd);

  // The file kept everything.
  ABinderHost_stopRecording();
  const Recording recording = decodeAll(readAll(file));
  ASSERT_TRUE(recording.whole);
  size_t fileLost = 0;
  for (const Entry& entry : recording.entries) fileLost += entry.type == kLost ? 1 : 0;
  EXPECT_EQ(fileLost, 0u);
  EXPECT_GE(recording.entries.size(), static_cast<size_t>(kCalls));
}

}  // namespace
