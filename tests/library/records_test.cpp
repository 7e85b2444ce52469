// The six records in their size-prefixed blocks: round trips, and blocks from older and newer
// writers or from a peer that lies about the size.
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatCall.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatCellIdentity.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatLastCallFailCauseInfo.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatRegStateResult.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatResponseInfo.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatSendSmsResult.h>
#include <android/binder_auto_utils.h>
#include <gtest/gtest.h>

#include <climits>

#include "recorders.h"

namespace ztchip_test {
namespace {

// Owns one parcel and frees it with the object. The methods are const although they move the
// position or write data, because the handle itself does not change.
class Parcel {
 public:
  Parcel() : parcel_(AParcel_create()) {}
  AParcel* get() const { return parcel_.get(); }
  int32_t position() const { return AParcel_getDataPosition(get()); }
  void seek(int32_t position) const {
    // A failed ASSERT leaves this helper alone and not the calling test, which runs on with the
    // failure noted.
    ASSERT_EQ(AParcel_setDataPosition(get(), position), STATUS_OK);
  }
  void ints(std::initializer_list<int32_t> values) const {
    for (int32_t v : values) ASSERT_EQ(AParcel_writeInt32(get(), v), STATUS_OK);
  }
  int32_t intAt(int32_t position) const {
    int32_t value = 0;
    // The position is put back afterwards, so a test can look at a written number without
    // disturbing what it does next.
    const int32_t saved = this->position();
    seek(position);
    // EXPECT is used because ASSERT needs a function that returns void.
    EXPECT_EQ(AParcel_readInt32(get(), &value), STATUS_OK);
    seek(saved);
    return value;
  }

 private:
  ::ndk::ScopedAParcel parcel_;
};

template <class Record>
void expectRoundTrip(const Record& original) {
  SCOPED_TRACE(original.toString());
  Parcel parcel;
  parcel.ints({123});  // the block need not start at 0
  const int32_t start = parcel.position();
  ASSERT_EQ(original.writeToParcel(parcel.get()), STATUS_OK);
  const int32_t end = parcel.position();
  // The size counts its own four bytes. A SatResponseInfo starting at 4 takes 4 + 3 * 4 = 16 bytes
  // and ends at 20.
  EXPECT_EQ(parcel.intAt(start), end - start);

  parcel.seek(start);
  Record copy;
  ASSERT_EQ(copy.readFromParcel(parcel.get()), STATUS_OK);
  EXPECT_EQ(copy, original);
  EXPECT_EQ(parcel.position(), end);
}

TEST(Records, RoundTripWithEveryFieldSet) {
  expectRoundTrip(sampleCalls()[0]);  // empty sixthString
  expectRoundTrip(sampleCalls()[1]);  // multi-byte UTF-8 sixthString
  expectRoundTrip(SatCellIdentity{1, -2, 3, -4, 5, INT_MIN});
  expectRoundTrip(SatLastCallFailCauseInfo{-1, INT_MAX});
  expectRoundTrip(sampleRegState());
  expectRoundTrip(sampleResponseInfo());
  expectRoundTrip(SatSendSmsResult{INT_MIN, 1});
}

TEST(Records, ComparisonAndTextFollowTheFields) {
  // The first field decides, although the later ones are larger on the left.
  EXPECT_LT((SatResponseInfo{1, 9, 9}), (SatResponseInfo{2, 0, 0}));
  EXPECT_NE((SatResponseInfo{1, 2, 3}), (SatResponseInfo{1, 2, 4}));
  EXPECT_EQ((SatResponseInfo{1, -2, 3}).toString(),
            "SatResponseInfo{firstInt: 1, secondInt: -2, thirdInt: 3}");
  EXPECT_EQ(SatCall{}.toString(),
            "SatCall{firstInt: 0, secondBool: false, thirdInt: 0, fourthInt: 0, fifthBool: false, "
            "sixthString: \"\", seventhInt: 0, eighthInt: 0, ninthInt: 0}");
}

TEST(Records, SizeOfRegStateResultCoversTheNestedBlock) {
  Parcel parcel;
  ASSERT_EQ(sampleRegState().writeToParcel(parcel.get()), STATUS_OK);
  // The outer size and two numbers fill bytes 0 to 11, so the marker is at 12 and the inner block
  // starts at 16. That block takes 28 bytes, which makes 44 in total.
  const int32_t nestedMarker = parcel.intAt(12);
  const int32_t nestedSize = parcel.intAt(16);
  EXPECT_EQ(nestedMarker, 1);
  EXPECT_EQ(parcel.intAt(0), 16 + nestedSize);
  EXPECT_EQ(parcel.intAt(0), parcel.position());
}

TEST(Records, BlockFromAnOlderWriterLeavesMissingFieldsAlone) {
  Parcel parcel;
  // Size 8 is the size itself plus one number. The two 99s lie outside the block and must not be
  // read into the record.
  parcel.ints({8, 41, 99, 99});  // size covers firstInt only
  parcel.seek(0);
  SatResponseInfo info{1, 2, 3};
  ASSERT_EQ(info.readFromParcel(parcel.get()), STATUS_OK);
  EXPECT_EQ(info, (SatResponseInfo{41, 2, 3}));
  EXPECT_EQ(parcel.position(), 8);

  Parcel empty;
  // The smallest valid block, a size with no fields after it.
  empty.ints({4});
  empty.seek(0);
  ASSERT_EQ(info.readFromParcel(empty.get()), STATUS_OK);
  EXPECT_EQ(info, (SatResponseInfo{41, 2, 3}));
  EXPECT_EQ(empty.position(), 4);
}

TEST(Records, BlockFromANewerWriterIsSkippedToItsEnd) {
  Parcel parcel;
  // Size 20 covers four numbers, so the reader has to step over the 4 to reach 777.
  parcel.ints({20, 1, 2, 3, 4 /* a field this reader does not know */, 777});
  parcel.seek(0);
  SatResponseInfo info;
  ASSERT_EQ(info.readFromParcel(parcel.get()), STATUS_OK);
  EXPECT_EQ(info, (SatResponseInfo{1, 2, 3}));
  int32_t next = 0;
  ASSERT_EQ(AParcel_readInt32(parcel.get(), &next), STATUS_OK);
  EXPECT_EQ(next, 777);
}

TEST(Records, RefusedSizesLeaveTheRecordUnchanged) {
  struct Case {
    const char* name;
    int32_t start;
    int32_t size;
  };
  // A size below 4 cannot even cover itself. In the last case, 8 + (INT_MAX - 4) would overflow an
  // int32_t.
  const Case cases[] = {
      {"size 3", 0, 3},
      {"size 0", 0, 0},
      {"size -1", 0, -1},
      {"INT_MIN", 0, INT_MIN},
      {"start plus size past INT_MAX", 8, INT_MAX - 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parcel parcel;
    for (int32_t i = 0; i < c.start; i += 4) parcel.ints({0});
    parcel.ints({c.size, 5, 6, 7});
    parcel.seek(c.start);
    SatResponseInfo info{1, 2, 3};
    EXPECT_EQ(info.readFromParcel(parcel.get()), STATUS_BAD_VALUE);
    EXPECT_EQ(info, (SatResponseInfo{1, 2, 3}));
    // The size has been read and nothing after it.
    EXPECT_EQ(parcel.position(), c.start + 4);
  }
}

TEST(Records, NestedMarker) {
  struct Case {
    int32_t marker;
    binder_status_t expected;
  };
  // Zero means null, and any other marker tried here, 7 as well as 1, means that a record follows.
  for (const Case& c : {Case{0, STATUS_UNEXPECTED_NULL}, Case{7, STATUS_OK}, Case{1, STATUS_OK}}) {
    SCOPED_TRACE(c.marker);
    Parcel parcel;
    parcel.ints({44, 10, 20, c.marker, 28, 1, 2, 3, 4, 5, 6});
    parcel.seek(0);
    SatRegStateResult result;
    EXPECT_EQ(result.readFromParcel(parcel.get()), c.expected);
    // The two numbers before the marker are stored even when the nested record is refused.
    EXPECT_EQ(result.firstInt, 10);
    EXPECT_EQ(result.secondInt, 20);
    EXPECT_EQ(result.cellIdentity,
              c.expected == STATUS_OK ? (SatCellIdentity{1, 2, 3, 4, 5, 6}) : SatCellIdentity{});
  }
}

TEST(Records, FieldCutShortFailsWithTheReadsCode) {
  Parcel parcel;
  parcel.ints({16, 1});  // claims three fields, holds one
  parcel.seek(0);
  SatResponseInfo info{7, 8, 9};
  EXPECT_EQ(info.readFromParcel(parcel.get()), STATUS_NOT_ENOUGH_DATA);
  // Fields are stored as they are read, so the first one is already replaced when the second read
  // fails. A refused size, in contrast, changes nothing.
  EXPECT_EQ(info.firstInt, 1);
  EXPECT_EQ(info.secondInt, 8);
}

TEST(Records, SizeBeyondTheDataMakesTheNextReadFail) {
  Parcel parcel;
  parcel.ints({1000, 1, 2, 3});
  parcel.seek(0);
  SatResponseInfo info;
  // The three fields are present, so this read succeeds. The false size shows up in the read that
  // follows.
  ASSERT_EQ(info.readFromParcel(parcel.get()), STATUS_OK);
  int32_t next = 0;
  EXPECT_EQ(AParcel_readInt32(parcel.get(), &next), STATUS_NOT_ENOUGH_DATA);
}

}  // namespace
}  // namespace ztchip_test
