// The file a recording is written to, against a file-size limit set in this process (which
// refuses a write part-way, as a full disk does): records go in whole or not at all, the loss is
// counted, said once, and noted in the file once writing succeeds again. At its bound the file
// rotates, but never moves a file that is no longer the recording's.
#include "recorder_file.h"

#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

#include "recorder_samples.h"

namespace {

using namespace binder_host::recording;
using namespace recorder_samples;
using binder_host::transport::UniqueFd;

// RLIMIT_FSIZE for this process while it lives, with SIGXFSZ ignored so that a write past it
// fails with EFBIG, as it does on the recorder's writer thread.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*handler_)(int) = nullptr;
};

Bytes readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/ztchip-record-file-test.XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
    path_ = dir_ + "/recording";
  }
  void TearDown() override {
    nftw(
        dir_.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 8,
        FTW_DEPTH | FTW_PHYS);
  }

  void start(FileBound bound) {
    UniqueFd fd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.valid());
    ASSERT_EQ(RecordFile::claim(fd.get()), 0);
    ASSERT_EQ(file_.start(std::move(fd), path_, bound, FileHeader{}), 0);
  }
  void write(const Batch& batch) {
    file_.write(batch.bytes.data(), batch.sizes.data(), batch.sizes.size());
  }
  ABinderHost_RecordingFigures figures() const {
    ABinderHost_RecordingFigures figures{};
    file_.addFigures(&figures);
    return figures;
  }

  std::string dir_;
  std::string path_;
  RecordFile file_;
};

TEST_F(RecordFileTest, FailedWritesKeepWholeRecordsAndNoteTheLoss) {
  start(FileBound{0, 1});
  constexpr size_t kPayload = 100 - kTransactionHeaderSize;  // records of 100 bytes
  testing::internal::CaptureStderr();
  {
    // Room for the header, three records and half of a fourth.
    FileSizeLimit limit(kFileHeaderSize + 350);
    write(batchOf(0, 10, kPayload));
    write(batchOf(10, 5, kPayload));  // cut again: only the note of the first loss fits
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(readAll(path_).size(), kFileHeaderSize + 300 + kLostRecordSize);
  write(batchOf(15, 2, kPayload));

  const Decoded got = decode(readAll(path_));
  EXPECT_EQ(got.entries, (std::vector<int64_t>{0, 1, 2, -7, -5, 15, 16}));
  EXPECT_TRUE(got.whole);
  const ABinderHost_RecordingFigures counted = figures();
  EXPECT_EQ(counted.fileRecords, 5u);
  EXPECT_EQ(counted.fileDropped, 12u);
  EXPECT_EQ(counted.fileFailedWrites, 2u);
  // Said once, with the file and the reason.
  EXPECT_EQ(log.find("binder_host: recording to " + path_), 0u) << log;
  EXPECT_NE(log.find("File too large"), std::string::npos) << log;
  EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
}

// What is noted at the end, when the last write failed, is what the file missed.
TEST_F(RecordFileTest, FinishNotesWhatTheLastWritesMissed) {
  start(FileBound{0, 1});
  {
    FileSizeLimit limit(kFileHeaderSize + 150);
    write(batchOf(0, 3, 100 - kTransactionHeaderSize));
  }
  file_.finish();
  EXPECT_EQ(decode(readAll(path_)).entries, (std::vector<int64_t>{0, -2}));
}

// A recording that someone moved away, another file taking its path, is not rotated: that file
// stays as it was, and the recording stops, counted.
TEST_F(RecordFileTest, RotationLeavesAFileThatIsNotTheRecordingsAlone) {
  start(FileBound{ABINDER_HOST_RECORDING_MIN_FILE_BYTES, 3});
  constexpr size_t kPayload = 1000000;
  write(batchOf(0, 3, kPayload));
  ASSERT_EQ(::rename(path_.c_str(), (dir_ + "/moved").c_str()), 0);
  std::ofstream(path_) << "theirs";
  testing::internal::CaptureStderr();
  write(batchOf(3, 2, kPayload));  // the fourth fits; the fifth would rotate
  const std::string log = testing::internal::GetCapturedStderr();

  EXPECT_EQ(readAll(path_), (Bytes{'t', 'h', 'e', 'i', 'r', 's'}));
  EXPECT_NE(::access((path_ + ".1").c_str(), F_OK), 0);
  EXPECT_EQ(decode(readAll(dir_ + "/moved")).entries, (std::vector<int64_t>{0, 1, 2, 3}));
  EXPECT_EQ(figures().fileDropped, 1u);
  EXPECT_EQ(figures().fileRotations, 0u);
  EXPECT_NE(log.find("moved away"), std::string::npos) << log;
}

}  // namespace
