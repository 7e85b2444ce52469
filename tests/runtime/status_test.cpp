// Status objects and the status header of a reply.
#include <android/binder_auto_utils.h>
#include <android/binder_parcel.h>
#include <android/binder_status.h>
#include <binder_host/testing.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks how AStatus objects are made, queried, described, written into a reply header, read back
// and deleted. One table pairs ways of making a status with the answers its getters must give; one
// test queries those statuses directly and another sends them through a parcel. Further tests pin
// the header's exact words, the refusal of malformed headers, and how ok statuses behave when
// deleted in mixed order or from several threads. A factory hands its caller a pointer to delete,
// so the tests either wrap it in ndk::ScopedAStatus or call AStatus_delete themselves.
struct StatusCase {
  const char* name;
  std::function<AStatus*()> make;
  bool ok;
  binder_exception_t exception;
  int32_t serviceSpecific;
  binder_status_t status;
  const char* message;
  const char* description;
};

// The rows hold factories rather than finished statuses, so each test gets its own object to own
// and delete while the table itself is built once, on the first call. An exception code of
// EX_TRANSACTION_FAILED given without a status is expected to report STATUS_FAILED_TRANSACTION, so
// a failure is not paired with STATUS_OK. In a service-specific description the code comes before
// the message: 42 and "message" give '42: message', and without a message '42: ' remains.
const std::vector<StatusCase>& statusCases() {
  // clang-format off
  static const std::vector<StatusCase> cases = {
    {"newOk", [] { return AStatus_newOk(); }, true, EX_NONE, 0, STATUS_OK, "", "No error"},
    {"fromStatus(OK)", [] { return AStatus_fromStatus(STATUS_OK); }, true, EX_NONE, 0, STATUS_OK, "", "No error"},
    {"fromStatus(DEAD)", [] { return AStatus_fromStatus(STATUS_DEAD_OBJECT); }, false,
     EX_TRANSACTION_FAILED, 0, STATUS_DEAD_OBJECT, "",
     "Status(-129, EX_TRANSACTION_FAILED): 'STATUS_DEAD_OBJECT: '"},
    {"fromStatus(-74)", [] { return AStatus_fromStatus(-74); }, false, EX_TRANSACTION_FAILED, 0,
     STATUS_UNKNOWN_TRANSACTION, "", "Status(-129, EX_TRANSACTION_FAILED): 'STATUS_UNKNOWN_TRANSACTION: '"},
    {"fromExceptionCode", [] { return AStatus_fromExceptionCode(EX_ILLEGAL_STATE); }, false,
     EX_ILLEGAL_STATE, 0, STATUS_OK, "", "Status(-5, EX_ILLEGAL_STATE): ''"},
    {"fromExceptionCode(TRANSACTION_FAILED)",
     [] { return AStatus_fromExceptionCode(EX_TRANSACTION_FAILED); }, false, EX_TRANSACTION_FAILED,
     0, STATUS_FAILED_TRANSACTION, "",
     "Status(-129, EX_TRANSACTION_FAILED): 'STATUS_FAILED_TRANSACTION: '"},
    {"fromExceptionCodeWithMessage",
     [] { return AStatus_fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT, "bad arg"); }, false,
     EX_ILLEGAL_ARGUMENT, 0, STATUS_OK, "bad arg", "Status(-3, EX_ILLEGAL_ARGUMENT): 'bad arg'"},
    {"fromExceptionCodeWithMessage(null)",
     [] { return AStatus_fromExceptionCodeWithMessage(EX_SECURITY, nullptr); }, false,
     EX_SECURITY, 0, STATUS_OK, "", "Status(-1, EX_SECURITY): ''"},
    {"fromServiceSpecificError", [] { return AStatus_fromServiceSpecificError(42); }, false,
     EX_SERVICE_SPECIFIC, 42, STATUS_OK, "", "Status(-8, EX_SERVICE_SPECIFIC): '42: '"},
    {"fromServiceSpecificErrorWithMessage",
     [] { return AStatus_fromServiceSpecificErrorWithMessage(42, "message"); }, false,
     EX_SERVICE_SPECIFIC, 42, STATUS_OK, "message", "Status(-8, EX_SERVICE_SPECIFIC): '42: message'"},
    {"unknown exception", [] { return AStatus_fromExceptionCode(-77); }, false, -77, 0, STATUS_OK,
     "", "Status(-77, EX_UNKNOWN): ''"},
  };
  // clang-format on
  return cases;
}

TEST(StatusTest, ConstructorsAndQueries) {
  for (const StatusCase& c : statusCases()) {
    SCOPED_TRACE(c.name);
    ndk::ScopedAStatus status(c.make());
    ASSERT_NE(status.get(), nullptr);
    EXPECT_EQ(AStatus_isOk(status.get()), c.ok);
    EXPECT_EQ(AStatus_getExceptionCode(status.get()), c.exception);
    EXPECT_EQ(AStatus_getServiceSpecificError(status.get()), c.serviceSpecific);
    EXPECT_EQ(AStatus_getStatus(status.get()), c.status);
    // A missing message must come back as an empty string, not as a null pointer, even for the row
    // that passes nullptr to the factory.
    ASSERT_NE(AStatus_getMessage(status.get()), nullptr);
    EXPECT_STREQ(AStatus_getMessage(status.get()), c.message);
    const char* description = AStatus_getDescription(status.get());
    ASSERT_NE(description, nullptr);
    EXPECT_STREQ(description, c.description);
    // The C call returns an allocated string that the caller has to free with this function. The
    // wrapper's getDescription, checked next, returns a std::string and leaves nothing to free.
    AStatus_deleteDescription(description);
    EXPECT_EQ(status.getDescription(), c.description);
  }
}

// Every non-transport status survives the header unchanged, and nothing follows the header.
TEST(StatusTest, HeaderRoundTrip) {
  for (const StatusCase& c : statusCases()) {
    // A transport failure writes no header, so there would be nothing to read back. This skips
    // three rows: the two failing fromStatus ones and fromExceptionCode(TRANSACTION_FAILED).
    if (c.exception == EX_TRANSACTION_FAILED) continue;
    SCOPED_TRACE(c.name);
    ndk::ScopedAStatus status(c.make());
    ndk::ScopedAParcel parcel(AParcel_create());
    ASSERT_EQ(AParcel_writeStatusHeader(parcel.get(), status.get()), STATUS_OK);
    // A marker directly behind the header: if reading the header took one word too few or too
    // many, the readInt32 below would not return this value.
    ASSERT_EQ(AParcel_writeInt32(parcel.get(), 0x5a5a5a5a), STATUS_OK);
    ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
    // getR passes the address of the wrapper's pointer, so the status that the read creates is
    // owned, and later deleted, by the wrapper.
    ndk::ScopedAStatus read;
    ASSERT_EQ(AParcel_readStatusHeader(parcel.get(), read.getR()), STATUS_OK);
    EXPECT_EQ(read.isOk(), c.ok);
    EXPECT_EQ(read.getExceptionCode(), c.exception);
    EXPECT_EQ(read.getServiceSpecificError(), c.serviceSpecific);
    EXPECT_STREQ(read.getMessage(), c.ok ? "" : c.message);
    int32_t trailer = 0;
    ASSERT_EQ(AParcel_readInt32(parcel.get(), &trailer), STATUS_OK);
    EXPECT_EQ(trailer, 0x5a5a5a5a);
  }
}

// Copies the parcel's contents as 32-bit words in the machine's own byte order, so that a whole
// header can be compared with a list of integers. A parcel of 16 bytes gives 4 words; a tail
// shorter than 4 bytes would be dropped by the division.
std::vector<int32_t> words(const AParcel* parcel) {
  std::vector<int32_t> out(static_cast<size_t>(AParcel_getDataSize(parcel)) / 4);
  std::memcpy(out.data(), ABinderHost_parcelData(parcel), out.size() * 4);
  return out;
}

// Packs four characters into one word with the same byte order that words() yields. The parameter
// accepts only arrays of 5, four characters plus the literal's own terminator, so a three-letter
// text needs its padding written out: "hey\0" fits, "hey" does not compile.
int32_t chars(const char (&s)[5]) {
  int32_t w;
  std::memcpy(&w, s, 4);
  return w;
}

TEST(StatusTest, HeaderBytes) {
  struct Case {
    const char* name;
    std::function<AStatus*()> make;
    std::vector<int32_t> expected;
  };
  // An ok header is the single word 0. An error is the exception code, the message length, the
  // message bytes and a final code. For 42 with "hey" that makes four words, with length 3 not
  // counting the terminator that fills the third word. Without a message the length is -1, no
  // bytes follow, and the final code is 0.
  const Case cases[] = {
      {"ok", [] { return AStatus_newOk(); }, {0}},
      {"service specific with message",
       [] { return AStatus_fromServiceSpecificErrorWithMessage(42, "hey"); },
       {EX_SERVICE_SPECIFIC, 3, chars("hey\0"), 42}},
      {"exception without message",
       [] { return AStatus_fromExceptionCode(EX_NULL_POINTER); },
       {EX_NULL_POINTER, -1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ndk::ScopedAStatus status(c.make());
    ndk::ScopedAParcel parcel(AParcel_create());
    ASSERT_EQ(AParcel_writeStatusHeader(parcel.get(), status.get()), STATUS_OK);
    EXPECT_EQ(words(parcel.get()), c.expected);
  }
}

// A transport failure is not a reply: nothing is written and the code is handed back as the
// handler's result.
TEST(StatusTest, TransportCodeWritesNothingAndReturnsTheCode) {
  for (binder_status_t code : {STATUS_DEAD_OBJECT, STATUS_BAD_VALUE, STATUS_UNKNOWN_TRANSACTION}) {
    SCOPED_TRACE(code);
    ndk::ScopedAStatus status(AStatus_fromStatus(code));
    ndk::ScopedAParcel parcel(AParcel_create());
    EXPECT_EQ(AParcel_writeStatusHeader(parcel.get(), status.get()), code);
    EXPECT_EQ(AParcel_getDataSize(parcel.get()), 0);
  }
}

TEST(StatusTest, MalformedHeaderIsRefusedAndLeavesEverythingUnchanged) {
  struct Case {
    const char* name;
    std::vector<int32_t> words;
    binder_status_t expected;
  };
  // The rows cut the header off after each part in turn, then damage the length. With length 1000
  // only 4 bytes remain, so the data runs out. Length -1 stands for no message, but another
  // negative such as -7 is a bad value rather than a shortage.
  const Case cases[] = {
      {"empty", {}, STATUS_NOT_ENOUGH_DATA},
      {"exception without message", {EX_SECURITY}, STATUS_NOT_ENOUGH_DATA},
      {"message without code", {EX_SECURITY, -1}, STATUS_NOT_ENOUGH_DATA},
      {"message longer than data", {EX_SECURITY, 1000, 0}, STATUS_NOT_ENOUGH_DATA},
      {"negative message length", {EX_SECURITY, -7, 0}, STATUS_BAD_VALUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ndk::ScopedAParcel parcel(ABinderHost_parcelFromBytes(
        reinterpret_cast<const uint8_t*>(c.words.data()), c.words.size() * 4));
    // An address that is compared but not dereferenced. Starting from it instead of nullptr also
    // exposes a failing read that stores null. It must stay out of a ScopedAStatus, which would
    // try to delete it.
    AStatus* sentinel = reinterpret_cast<AStatus*>(0x1);
    AStatus* out = sentinel;
    EXPECT_EQ(AParcel_readStatusHeader(parcel.get(), &out), c.expected);
    EXPECT_EQ(out, sentinel);
    // Some rows fail only after several words were consumed, such as {EX_SECURITY, -1}, so a
    // refused read has to put the position back.
    EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 0);
  }
}

// A peer may claim EX_TRANSACTION_FAILED with code 0; that must never read back as success.
TEST(StatusTest, TransactionFailedHeaderNeverReadsAsOk) {
  const int32_t bytes[] = {EX_TRANSACTION_FAILED, -1, 0};
  ndk::ScopedAParcel parcel(
      ABinderHost_parcelFromBytes(reinterpret_cast<const uint8_t*>(bytes), sizeof bytes));
  ndk::ScopedAStatus status;
  // The header is well formed, so the read itself succeeds; it is the resulting status that has to
  // be a failure.
  ASSERT_EQ(AParcel_readStatusHeader(parcel.get(), status.getR()), STATUS_OK);
  EXPECT_FALSE(status.isOk());
  EXPECT_NE(status.getStatus(), STATUS_OK);
}

// Ok statuses may all be one shared object: whichever way one is made, and in whatever order any
// are deleted, every remaining one still answers as ok, and an EX_NONE status that carries a
// message is its own object with its own message.
TEST(StatusTest, OkStatusesStayOkAcrossDeletes) {
  ndk::ScopedAParcel header(AParcel_create());
  ASSERT_EQ(AParcel_writeInt32(header.get(), EX_NONE), STATUS_OK);
  // Each call rewinds the same parcel, because the previous read left its position behind the
  // header. The caller must delete the returned status.
  auto fromHeader = [&] {
    AStatus* status = nullptr;
    EXPECT_EQ(AParcel_setDataPosition(header.get(), 0), STATUS_OK);
    EXPECT_EQ(AParcel_readStatusHeader(header.get(), &status), STATUS_OK);
    return status;
  };
  // The ASSERT needs a function returning void, and when it fails it leaves only this lambda, not
  // the test.
  auto expectPlainOk = [](const AStatus* status) {
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(AStatus_isOk(status));
    EXPECT_EQ(AStatus_getExceptionCode(status), EX_NONE);
    EXPECT_EQ(AStatus_getServiceSpecificError(status), 0);
    EXPECT_EQ(AStatus_getStatus(status), STATUS_OK);
    EXPECT_STREQ(AStatus_getMessage(status), "");
    const char* description = AStatus_getDescription(status);
    EXPECT_STREQ(description, "No error");
    AStatus_deleteDescription(description);
  };

  // Each round makes three statuses, deletes one and keeps two, so this holds 2, 4 and then 6
  // pointers. Some may be equal if the object is shared, yet each still needs its own delete.
  std::vector<AStatus*> kept;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    AStatus* made[] = {AStatus_newOk(), AStatus_fromStatus(STATUS_OK), fromHeader()};
    for (AStatus* status : made) expectPlainOk(status);
    AStatus_delete(made[round]);  // a different way of making it deleted each round
    for (int i = 0; i < 3; ++i) {
      if (i != round) kept.push_back(made[i]);
    }
    // Goes over the pointers of earlier rounds too, so a delete that damaged a shared object shows
    // up here.
    for (AStatus* status : kept) expectPlainOk(status);
  }

  AStatus* noted = AStatus_fromExceptionCodeWithMessage(EX_NONE, "a note");
  EXPECT_TRUE(AStatus_isOk(noted));
  EXPECT_STREQ(AStatus_getMessage(noted), "a note");
  AStatus_delete(noted);

  // Takes ok statuses through move, assignment, set and release. set replaces what the wrapper
  // held, while release gives up ownership without deleting, hence the explicit delete.
  ndk::ScopedAStatus scoped = ndk::ScopedAStatus::ok();
  ndk::ScopedAStatus moved(std::move(scoped));
  scoped = ndk::ScopedAStatus::ok();
  moved.set(AStatus_newOk());
  AStatus_delete(moved.release());
  // Checking just before each delete means that later pointers are tested after the earlier ones
  // are gone.
  for (AStatus* status : kept) {
    expectPlainOk(status);
    AStatus_delete(status);
  }
  expectPlainOk(scoped.get());
  ndk::ScopedAStatus fresh = ndk::ScopedAStatus::ok();
  expectPlainOk(fresh.get());

  // Written back, an ok status is the bare exception code, as an allocated one would be.
  ndk::ScopedAParcel out(AParcel_create());
  ASSERT_EQ(AParcel_writeStatusHeader(out.get(), fresh.get()), STATUS_OK);
  // The braces make a vector with one element, the word 0, not a vector of length 0.
  EXPECT_EQ(words(out.get()), std::vector<int32_t>{EX_NONE});
}

// Threads make, read and delete ok statuses at once (meant for the thread sanitizer).
TEST(StatusTest, OkStatusesFromManyThreads) {
  std::vector<std::thread> threads;
  // Four threads run 2000 rounds with two statuses each, so 16000 are made and deleted, with the
  // lifetimes overlapping across threads.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        ndk::ScopedAStatus a = ndk::ScopedAStatus::ok();
        ndk::ScopedAStatus b = ndk::ScopedAStatus::fromStatus(STATUS_OK);
        if (!a.isOk() || !b.isOk() || a.getDescription() != "No error") ADD_FAILURE();
      }
    });
  }
  // Destroying a std::thread that is still joinable ends the process, so every one is joined
  // first.
  for (std::thread& thread : threads) thread.join();
}

TEST(StatusTest, ScopedStatusOwnership) {
  ndk::ScopedAStatus a = ndk::ScopedAStatus::fromServiceSpecificError(7);
  ndk::ScopedAStatus b(std::move(a));
  // A move must leave the source empty; otherwise both wrappers would delete the same status.
  EXPECT_EQ(a.get(), nullptr);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(b.getServiceSpecificError(), 7);
  AStatus* raw = b.release();
  EXPECT_EQ(b.get(), nullptr);
  AStatus_delete(raw);
  AStatus_delete(nullptr);
  // A default-made wrapper holds no status, and its message must still be a readable empty string.
  ndk::ScopedAStatus empty;
  EXPECT_STREQ(empty.getMessage(), "");
}

}  // namespace
