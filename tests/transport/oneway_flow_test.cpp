// The one-way window (the sender's room in the peer's queue) and backlog (the receiver's queue),
// alone: reserve up to the window and no further, credit what ran and refuse a credit of more
// than was in flight, wait for room and give up at a deadline or a close; queue up to the
// window in order with each frame's target and binders, report progress in steps, and drain or
// drop what is queued at a close.
#include "transport/oneway_flow.h"

#include <android/binder_ibinder.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

namespace binder_host::transport {
namespace {

using std::chrono::milliseconds;

// ---- Window --------------------------------------------------------------------------------

struct WindowStep {
  enum Op { kReserve, kWaitingReserve, kUnreserve, kCredit, kClose } op;
  size_t bytes = 0;
  binder_status_t status = STATUS_OK;  // of a reserve
  bool accepted = true;                // of a credit
};

TEST(OnewayWindowTest, ReservesWithinTheWindowAndCreditsWhatWasInFlight) {
  using S = WindowStep;
  struct Row {
    const char* name;
    std::vector<WindowStep> steps;
  };
  const Row rows[] = {
      {"fills to the window exactly",
       {{S::kReserve, kOnewayWindow}, {S::kReserve, 1, STATUS_WOULD_BLOCK}}},
      {"a credit makes that much room",
       {{S::kReserve, kOnewayWindow},
        {S::kCredit, 100},
        {S::kReserve, 100},
        {S::kReserve, 1, STATUS_WOULD_BLOCK}}},
      {"a frame larger than the room left waits, a smaller one fits",
       {{S::kReserve, kOnewayWindow - 10},
        {S::kReserve, 11, STATUS_WOULD_BLOCK},
        {S::kReserve, 10}}},
      {"an over-credit is refused and changes nothing",
       {{S::kReserve, 10},
        {S::kCredit, 11, STATUS_OK, false},
        {S::kCredit, 10},
        {S::kCredit, 1, STATUS_OK, false}}},
      {"a credit with nothing in flight is refused", {{S::kCredit, 1, STATUS_OK, false}}},
      {"room taken and not used goes back",
       {{S::kReserve, kOnewayWindow},
        {S::kUnreserve, kOnewayWindow},
        {S::kReserve, kOnewayWindow}}},
      {"a sender that may wait gives up at its deadline",
       {{S::kReserve, kOnewayWindow}, {S::kWaitingReserve, 1, STATUS_TIMED_OUT}}},
      {"closed: nothing more, full or not",
       {{S::kReserve, kOnewayWindow},
        {S::kClose},
        {S::kReserve, 1, STATUS_DEAD_OBJECT},
        {S::kWaitingReserve, 1, STATUS_DEAD_OBJECT}}},
      {"closed while empty", {{S::kClose}, {S::kReserve, 0, STATUS_DEAD_OBJECT}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OnewayWindow window;
    for (size_t i = 0; i < row.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const WindowStep& step = row.steps[i];
      switch (step.op) {
        case S::kReserve:
          EXPECT_EQ(window.reserve(step.bytes, false, Deadline::never()), step.status);
          break;
        case S::kWaitingReserve:
          EXPECT_EQ(window.reserve(step.bytes, true, Deadline::after(milliseconds(5))),
                    step.status);
          break;
        case S::kUnreserve:
          window.unreserve(step.bytes);
          break;
        case S::kCredit:
          EXPECT_EQ(window.credit(step.bytes), step.accepted);
          break;
        case S::kClose:
          window.close();
          break;
      }
    }
  }
}

TEST(OnewayWindowTest, AWaitingSenderGetsRoomFromACreditOrFailsAtAClose) {
  for (const bool closes : {false, true}) {
    SCOPED_TRACE(closes ? "close" : "credit");
    OnewayWindow window;
    ASSERT_EQ(window.reserve(kOnewayWindow, false, Deadline::never()), STATUS_OK);
    std::future<binder_status_t> waiting = std::async(std::launch::async, [&] {
      return window.reserve(64, true, Deadline::after(std::chrono::seconds(10)));
    });
    EXPECT_EQ(waiting.wait_for(milliseconds(20)), std::future_status::timeout);
    if (closes) {
      window.close();
    } else {
      ASSERT_TRUE(window.credit(64));
    }
    EXPECT_EQ(waiting.get(), closes ? STATUS_DEAD_OBJECT : STATUS_OK);
  }
}

// ---- Backlog -------------------------------------------------------------------------------

// A binder to be a frame's target, and its count.
class Target {
 public:
  Target() {
    static AIBinder_Class* clazz = AIBinder_Class_define(
        "oneway.flow.test.Target", [](void*) -> void* { return nullptr; }, [](void*) {},
        [](AIBinder*, transaction_code_t, const AParcel*, AParcel*) -> binder_status_t {
          return STATUS_OK;
        });
    binder_ = AIBinder_new(clazz, nullptr);
  }
  ~Target() { AIBinder_decStrong(binder_); }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  StrongBinder strong() const { return StrongBinder::retain(binder_); }
  int32_t references() const { return AIBinder_debugGetRefCount(binder_); }

 private:
  AIBinder* binder_ = nullptr;
};

// A one-way frame of `dataSize` bytes whose code is `n`, kept with its data.
struct OnewayFrame {
  OnewayFrame(uint32_t n, size_t dataSize) : data(dataSize, static_cast<uint8_t>(n)) {
    frame.header = transactionHeader(1, n, FLAG_ONEWAY, data.size(), 0, false);
    frame.data = data.data();
  }
  std::vector<uint8_t> data;
  Frame frame;
};

bool push(OnewayBacklog* backlog, const OnewayFrame& f, const Target& target) {
  std::vector<AParcel::Object> objects;
  return backlog->push(f.frame, target.strong(), &objects);
}

// The codes of the frames in a batch, in order, each decoded from the batch's bytes.
std::vector<uint32_t> codesOf(const OnewayBacklog::Batch& batch) {
  std::vector<uint32_t> codes;
  size_t offset = 0;
  while (offset < batch.bytes.size()) {
    Frame frame;
    size_t size = 0;
    EXPECT_EQ(decodeFrame(batch.bytes.data() + offset, batch.bytes.size() - offset, &frame, &size),
              DecodeError::kNone);
    codes.push_back(frame.header.code);
    offset += size;
  }
  return codes;
}

// Frames that fill the window to the byte.
constexpr size_t kFrames = 32;
constexpr size_t kFillingData = kOnewayWindow / kFrames - sizeof(FrameHeader);
static_assert(kFrames * (sizeof(FrameHeader) + kFillingData) == kOnewayWindow);

TEST(OnewayBacklogTest, QueuesUpToTheWindowInOrderAndNoFurther) {
  OnewayBacklog backlog;
  Target target;
  const int32_t before = target.references();
  for (uint32_t n = 0; n < kFrames; ++n)
    ASSERT_TRUE(push(&backlog, OnewayFrame(n, kFillingData), target));
  EXPECT_EQ(target.references(), before + static_cast<int32_t>(kFrames));
  // One byte more than the window: the peer sent past what it was given.
  EXPECT_FALSE(push(&backlog, OnewayFrame(kFrames, 0), target));

  OnewayBacklog::Batch batch;
  ASSERT_TRUE(backlog.take(&batch));
  ASSERT_EQ(batch.targets.size(), kFrames);
  const std::vector<uint32_t> codes = codesOf(batch);
  ASSERT_EQ(codes.size(), kFrames);
  for (uint32_t n = 0; n < kFrames; ++n) EXPECT_EQ(codes[n], n);
  EXPECT_EQ(batch.targets.front().get(), target.strong().get());

  // Taken is not run: the window opens as frames run.
  EXPECT_FALSE(push(&backlog, OnewayFrame(0, 0), target));
  EXPECT_EQ(backlog.ran(sizeof(FrameHeader) + kFillingData), 0u);
  EXPECT_TRUE(push(&backlog, OnewayFrame(0, 0), target));
}

TEST(OnewayBacklogTest, ReportsWhatRanOnceAQuarterOfTheWindowHas) {
  OnewayBacklog backlog;
  Target target;
  const size_t frame = sizeof(FrameHeader) + kFillingData;
  for (uint32_t n = 0; n < kFrames; ++n)
    ASSERT_TRUE(push(&backlog, OnewayFrame(n, kFillingData), target));
  size_t reported = 0;
  size_t reports = 0;
  for (uint32_t n = 0; n < kFrames; ++n) {
    const size_t report = backlog.ran(frame);
    if (report == 0) continue;
    ++reports;
    EXPECT_GE(report, kOnewayReportBytes);
    reported += report;
  }
  EXPECT_EQ(reports, kOnewayWindow / kOnewayReportBytes);
  EXPECT_EQ(reported, kOnewayWindow);  // every byte, once
}

TEST(OnewayBacklogTest, CloseDrainsWhatWasQueuedOrDropsIt) {
  for (const bool drain : {true, false}) {
    SCOPED_TRACE(drain ? "drain" : "drop");
    OnewayBacklog backlog;
    Target target;
    const int32_t before = target.references();
    ASSERT_TRUE(push(&backlog, OnewayFrame(7, 16), target));
    backlog.close(drain);
    // Whatever comes after the close is taken and never runs.
    EXPECT_TRUE(push(&backlog, OnewayFrame(8, 16), target));
    OnewayBacklog::Batch batch;
    if (drain) {
      ASSERT_TRUE(backlog.take(&batch));
      EXPECT_EQ(codesOf(batch), std::vector<uint32_t>{7});
      batch.clear();
    } else {
      EXPECT_EQ(target.references(), before);  // the dropped frame's target let go
    }
    EXPECT_FALSE(backlog.take(&batch));
    EXPECT_EQ(target.references(), before);
  }
}

TEST(OnewayBacklogTest, AWaitingRunnerWakesForAFrameOrAClose) {
  for (const bool closes : {false, true}) {
    SCOPED_TRACE(closes ? "close" : "frame");
    OnewayBacklog backlog;
    Target target;
    OnewayBacklog::Batch batch;
    std::future<bool> taking = std::async(std::launch::async, [&] { return backlog.take(&batch); });
    EXPECT_EQ(taking.wait_for(milliseconds(20)), std::future_status::timeout);
    if (closes) {
      backlog.close(/*drain=*/true);
    } else {
      ASSERT_TRUE(push(&backlog, OnewayFrame(3, 0), target));
    }
    EXPECT_EQ(taking.get(), !closes);
    if (!closes) {
      EXPECT_EQ(codesOf(batch), std::vector<uint32_t>{3});
    }
  }
}

}  // namespace
}  // namespace binder_host::transport
