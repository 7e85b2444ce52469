// Parcel reads and writes: the bytes each writer produces, round trips through the ndk helpers,
// and the refusals of malformed or truncated data.
#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <binder_host/testing.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the whole data area whatever the current position is, so it can be called right after
// writing without rewinding.
Bytes bytesOf(const AParcel* parcel) {
  const uint8_t* data = ABinderHost_parcelData(parcel);
  return Bytes(data, data + AParcel_getDataSize(parcel));
}

// Little helpers to spell expected layouts: host-order int32 words and raw bytes.
Bytes le32(int32_t v) {
  Bytes b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}
// An inner list such as {'a', 0, 0, 0} becomes a Bytes of its own, which lets raw bytes stand
// beside le32() words.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Gives a parcel that is read from position 0 and carries bytes alone. With no binder objects
// attached, a binder index found in the data has nothing to refer to.
ndk::ScopedAParcel parcelOf(const Bytes& bytes) {
  return ndk::ScopedAParcel(ABinderHost_parcelFromBytes(bytes.data(), bytes.size()));
}

// A small parcelable for the ndk helpers. It writes only its fields; the word saying whether a
// record is present comes from the helper around it. Both methods must keep the same field order,
// since nothing in the data names a field.
struct Record {
  int32_t first = 0;
  std::string second;
  binder_status_t writeToParcel(AParcel* parcel) const {
    if (auto s = AParcel_writeInt32(parcel, first); s != STATUS_OK) return s;
    return ndk::AParcel_writeData(parcel, second);
  }
  // Reads straight into the members, so if the string fails, first has already been replaced.
  binder_status_t readFromParcel(const AParcel* parcel) {
    if (auto s = AParcel_readInt32(parcel, &first); s != STATUS_OK) return s;
    return ndk::AParcel_readData(parcel, &second);
  }
  bool operator==(const Record& o) const { return first == o.first && second == o.second; }
};

// Compares the exact bytes of each writer. Bools and bytes fill a whole word. Strings and byte
// arrays are a length followed by data padded to four bytes. A string's length leaves out its NUL
// but the padding counts it: "abc" takes 4 + 4 bytes, "abcd" takes 4 + 8.
TEST(ParcelTest, WriterLayout) {
  struct Case {
    const char* name;
    std::function<binder_status_t(AParcel*)> write;
    Bytes expected;
  };
  const int8_t bytes3[] = {1, -2, 3};
  const int32_t ints2[] = {7, -1};
  // clang-format off
  const Case cases[] = {
    {"int32", [](AParcel* p) { return AParcel_writeInt32(p, 0x01020304); }, le32(0x01020304)},
    {"bool true", [](AParcel* p) { return AParcel_writeBool(p, true); }, le32(1)},
    {"bool false", [](AParcel* p) { return AParcel_writeBool(p, false); }, le32(0)},
    {"byte", [](AParcel* p) { return AParcel_writeByte(p, -2); }, le32(-2)},
    {"string", [](AParcel* p) { return AParcel_writeString(p, "abc", 3); },
     cat({le32(3), {'a', 'b', 'c', 0}})},
    {"string needing padding", [](AParcel* p) { return AParcel_writeString(p, "abcd", 4); },
     cat({le32(4), {'a', 'b', 'c', 'd', 0, 0, 0, 0}})},
    {"empty string", [](AParcel* p) { return AParcel_writeString(p, "", 0); },
     cat({le32(0), {0, 0, 0, 0}})},
    {"null string", [](AParcel* p) { return AParcel_writeString(p, nullptr, -1); }, le32(-1)},
    {"byte array", [&](AParcel* p) { return AParcel_writeByteArray(p, bytes3, 3); },
     cat({le32(3), {1, 0xfe, 3, 0}})},
    {"empty byte array, null data", [](AParcel* p) { return AParcel_writeByteArray(p, nullptr, 0); },
     le32(0)},
    {"null byte array", [](AParcel* p) { return AParcel_writeByteArray(p, nullptr, -1); }, le32(-1)},
    {"int32 array", [&](AParcel* p) { return AParcel_writeInt32Array(p, ints2, 2); },
     cat({le32(2), le32(7), le32(-1)})},
    {"null binder", [](AParcel* p) { return AParcel_writeStrongBinder(p, nullptr); }, le32(0)},
    {"record", [](AParcel* p) { return ndk::AParcel_writeData(p, Record{5, "x"}); },
     cat({le32(1), le32(5), le32(1), {'x', 0, 0, 0}})},
    {"record array", [](AParcel* p) {
       // The count, then four words for each record: present marker, first, string length 0, and
       // the NUL padded to a word. That is 1 + 2 * 4 = 9 words, or 36 bytes.
       return ndk::AParcel_writeData(p, std::vector<Record>{{1, ""}, {2, ""}}); },
     cat({le32(2), le32(1), le32(1), le32(0), le32(0), le32(1), le32(2), le32(0), le32(0)})},
    {"string vector", [](AParcel* p) {
       // Strings in a vector carry no present marker, unlike records: count 1, length 1, then the
       // padded text.
       return ndk::AParcel_writeData(p, std::vector<std::string>{"a"}); },
     cat({le32(1), le32(1), {'a', 0, 0, 0}})},
    {"null optional record", [](AParcel* p) {
       // An absent value is the marker 0 alone; a present record has the marker 1 before its
       // fields.
       return ndk::AParcel_writeData(p, std::optional<Record>()); }, le32(0)},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ndk::ScopedAParcel parcel(AParcel_create());
    ASSERT_EQ(c.write(parcel.get()), STATUS_OK);
    EXPECT_EQ(bytesOf(parcel.get()), c.expected);
    // Each writer must leave the position behind its padding, or the next value would overwrite
    // the tail of this one.
    EXPECT_EQ(AParcel_getDataPosition(parcel.get()), AParcel_getDataSize(parcel.get()));
  }
}

TEST(ParcelTest, WriterRefusals) {
  struct Case {
    const char* name;
    std::function<binder_status_t(AParcel*)> write;
    binder_status_t expected;
  };
  // Just four bytes, although one case claims INT32_MAX of them: a writer that copied before
  // checking the size would run far past the array.
  const char big[4] = {};
  // clang-format off
  const Case cases[] = {
    {"string negative length", [](AParcel* p) { return AParcel_writeString(p, "a", -2); }, STATUS_BAD_VALUE},
    {"null string with a length", [](AParcel* p) { return AParcel_writeString(p, nullptr, 3); }, STATUS_BAD_VALUE},
    {"byte array length -2", [](AParcel* p) { return AParcel_writeByteArray(p, nullptr, -2); }, STATUS_BAD_VALUE},
    {"byte array null data", [](AParcel* p) { return AParcel_writeByteArray(p, nullptr, 2); }, STATUS_BAD_VALUE},
    {"int32 array null data", [](AParcel* p) { return AParcel_writeInt32Array(p, nullptr, 1); }, STATUS_BAD_VALUE},
    {"parcelable array length -3", [](AParcel* p) {
       // Of the negative lengths only -1 means null; the others are errors even when the data
       // pointer is null too.
       return AParcel_writeParcelableArray(p, nullptr, -3, nullptr); }, STATUS_BAD_VALUE},
    // Sizes past INT32_MAX are refused before anything is touched.
    {"string of INT32_MAX bytes", [&](AParcel* p) {
       return AParcel_writeString(p, big, std::numeric_limits<int32_t>::max()); }, STATUS_NO_MEMORY},
    {"int32 array of INT32_MAX elements", [](AParcel* p) {
       static const int32_t one = 1;
       // INT32_MAX elements of four bytes are 8589934588 bytes, a product that needs 64-bit
       // arithmetic to be seen as too large.
       return AParcel_writeInt32Array(p, &one, std::numeric_limits<int32_t>::max()); }, STATUS_NO_MEMORY},
    {"int32 at the size limit", [](AParcel* p) {
       // Four more bytes would end at INT32_MAX + 2. Moving the position alone does not enlarge
       // the data, so the size is still 0 when the write is refused.
       EXPECT_EQ(AParcel_setDataPosition(p, std::numeric_limits<int32_t>::max() - 2), STATUS_OK);
       return AParcel_writeInt32(p, 1); }, STATUS_NO_MEMORY},
    {"double at the size limit", [](AParcel* p) {
       // The same limit for eight bytes: INT32_MAX - 6 + 8 is again INT32_MAX + 2.
       EXPECT_EQ(AParcel_setDataPosition(p, std::numeric_limits<int32_t>::max() - 6), STATUS_OK);
       return AParcel_writeDouble(p, 1.0); }, STATUS_NO_MEMORY},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ndk::ScopedAParcel parcel(AParcel_create());
    EXPECT_EQ(c.write(parcel.get()), c.expected);
    // A refused write must leave nothing behind, not even a length word written ahead of the
    // failing part.
    EXPECT_EQ(AParcel_getDataSize(parcel.get()), 0);
  }
}

TEST(ParcelTest, ScalarRoundTrip) {
  ndk::ScopedAParcel parcel(AParcel_create());
  ASSERT_EQ(AParcel_writeInt32(parcel.get(), -5), STATUS_OK);
  ASSERT_EQ(AParcel_writeBool(parcel.get(), true), STATUS_OK);
  ASSERT_EQ(AParcel_writeDouble(parcel.get(), 2.5), STATUS_OK);
  ASSERT_EQ(AParcel_writeInt64(parcel.get(), INT64_MIN), STATUS_OK);
  ASSERT_EQ(AParcel_writeFloat(parcel.get(), -0.25f), STATUS_OK);
  ASSERT_EQ(AParcel_writeByte(parcel.get(), -128), STATUS_OK);
  // The sum is 32: the bool and the byte are widened to four bytes each.
  ASSERT_EQ(AParcel_getDataSize(parcel.get()), 4 + 4 + 8 + 8 + 4 + 4);
  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
  int32_t i = 0;
  bool b = false;
  double d = 0;
  int64_t l = 0;
  float f = 0;
  int8_t y = 0;
  EXPECT_EQ(AParcel_readInt32(parcel.get(), &i), STATUS_OK);
  EXPECT_EQ(AParcel_readBool(parcel.get(), &b), STATUS_OK);
  EXPECT_EQ(AParcel_readDouble(parcel.get(), &d), STATUS_OK);
  EXPECT_EQ(AParcel_readInt64(parcel.get(), &l), STATUS_OK);
  EXPECT_EQ(AParcel_readFloat(parcel.get(), &f), STATUS_OK);
  EXPECT_EQ(AParcel_readByte(parcel.get(), &y), STATUS_OK);
  EXPECT_EQ(i, -5);
  EXPECT_TRUE(b);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(l, INT64_MIN);
  EXPECT_EQ(f, -0.25f);
  EXPECT_EQ(y, -128);
  // Everything has been consumed, so one more read fails, and i keeps the value from its first
  // read.
  EXPECT_EQ(AParcel_readInt32(parcel.get(), &i), STATUS_NOT_ENOUGH_DATA);
  EXPECT_EQ(i, -5);
}

TEST(ParcelTest, AnyNonZeroBoolReadsTrue) {
  // The writer produces only 0 and 1, but the reader has to accept any word; a comparison with 1
  // would turn -7 into false.
  ndk::ScopedAParcel parcel = parcelOf(le32(-7));
  bool b = false;
  ASSERT_EQ(AParcel_readBool(parcel.get(), &b), STATUS_OK);
  EXPECT_TRUE(b);
}

// Writes one value of each kind through the overloaded helpers and reads them back in the same
// order. The parcel stores no type information, so swapping two reads would misread everything
// after them.
TEST(ParcelTest, ValueRoundTripThroughHelpers) {
  enum class Kind : int32_t { kA = 1 };
  // Ten bytes for six characters: lengths in a parcel count bytes, and a count of characters would
  // cut the text short.
  const std::string utf8 = "gr\xc3\xbc\xc3\x9f \xe2\x82\xac";  // multi-byte characters
  // Includes a zero byte and values that are negative as int8_t, the type in which the parcel
  // calls handle byte arrays.
  const std::vector<uint8_t> bytes = {0, 0x80, 0xff};
  const std::vector<int32_t> ints = {INT32_MIN, 0, INT32_MAX};
  const std::vector<Record> records = {{1, "a"}, {2, ""}, {3, utf8}};
  // std::vector<bool> packs its elements and has no plain array behind it, so it cannot be filled
  // through a pointer like the other vectors.
  const std::vector<bool> bools = {true, false, true};
  const std::vector<std::string> strings = {"", "x", utf8};
  ndk::ScopedAParcel parcel(AParcel_create());
  ASSERT_EQ(ndk::AParcel_writeData(parcel.get(), utf8), STATUS_OK);
  ASSERT_EQ(ndk::AParcel_writeData(parcel.get(), std::string()), STATUS_OK);
  ASSERT_EQ(ndk::AParcel_writeData(parcel.get(), bytes), STATUS_OK);
  ASSERT_EQ(ndk::AParcel_writeData(parcel.get(), std::vector<uint8_t>()), STATUS_OK);
  ASSERT_EQ(ndk::AParcel_writeData(parcel.get(), ints), STATUS_OK);
  ASSERT_EQ(ndk::AParcel_writeData(parcel.get(), records), STATUS_OK);
  ASSERT_EQ(ndk::AParcel_writeData(parcel.get(), std::vector<Record>()), STATUS_OK);
  ASSERT_EQ(ndk::AParcel_writeData(parcel.get(), bools), STATUS_OK);
  ASSERT_EQ(ndk::AParcel_writeData(parcel.get(), strings), STATUS_OK);
  // No enumerator has this value. The fixed int32_t underlying type makes it a valid Kind all the
  // same, and it must come through unchanged.
  ASSERT_EQ(ndk::AParcel_writeData(parcel.get(), Kind{-5}), STATUS_OK);
  ASSERT_EQ(ndk::AParcel_writeData(parcel.get(), std::optional<std::string>()), STATUS_OK);
  ASSERT_EQ(ndk::AParcel_writeData(parcel.get(), std::optional<std::vector<int32_t>>()), STATUS_OK);
  ASSERT_EQ(ndk::AParcel_writeData(parcel.get(), std::unique_ptr<Record>()), STATUS_OK);
  ASSERT_EQ(ndk::AParcel_writeData(parcel.get(), std::make_unique<Record>(Record{9, "z"})),
            STATUS_OK);
  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);

  // Destinations whose expected result is empty or null start out filled. A read that reported
  // success without touching them would leave the old value to be seen.
  std::string s1 = "junk", s2 = "junk";
  std::vector<uint8_t> b1, b2 = {1};
  std::vector<int32_t> i1;
  std::vector<Record> r1, r2 = {{}};
  std::vector<bool> v1;
  std::vector<std::string> v2;
  Kind kind{};
  std::optional<std::string> os = "x";
  std::optional<std::vector<int32_t>> oi = std::vector<int32_t>{1};
  std::unique_ptr<Record> u1 = std::make_unique<Record>(), u2;
  EXPECT_EQ(ndk::AParcel_readData(parcel.get(), &s1), STATUS_OK);
  EXPECT_EQ(ndk::AParcel_readData(parcel.get(), &s2), STATUS_OK);
  EXPECT_EQ(ndk::AParcel_readData(parcel.get(), &b1), STATUS_OK);
  EXPECT_EQ(ndk::AParcel_readData(parcel.get(), &b2), STATUS_OK);
  EXPECT_EQ(ndk::AParcel_readData(parcel.get(), &i1), STATUS_OK);
  EXPECT_EQ(ndk::AParcel_readData(parcel.get(), &r1), STATUS_OK);
  EXPECT_EQ(ndk::AParcel_readData(parcel.get(), &r2), STATUS_OK);
  EXPECT_EQ(ndk::AParcel_readData(parcel.get(), &v1), STATUS_OK);
  EXPECT_EQ(ndk::AParcel_readData(parcel.get(), &v2), STATUS_OK);
  EXPECT_EQ(ndk::AParcel_readData(parcel.get(), &kind), STATUS_OK);
  EXPECT_EQ(ndk::AParcel_readData(parcel.get(), &os), STATUS_OK);
  EXPECT_EQ(ndk::AParcel_readData(parcel.get(), &oi), STATUS_OK);
  EXPECT_EQ(ndk::AParcel_readData(parcel.get(), &u1), STATUS_OK);
  EXPECT_EQ(ndk::AParcel_readData(parcel.get(), &u2), STATUS_OK);
  // Reaching the end exactly shows that each read consumed as much as its write produced, null
  // values included.
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), AParcel_getDataSize(parcel.get()));

  EXPECT_EQ(s1, utf8);
  EXPECT_EQ(s1.size(), utf8.size());
  EXPECT_EQ(s2, "");
  EXPECT_EQ(b1, bytes);
  EXPECT_TRUE(b2.empty());
  EXPECT_EQ(i1, ints);
  EXPECT_EQ(r1, records);
  EXPECT_TRUE(r2.empty());
  EXPECT_EQ(v1, bools);
  EXPECT_EQ(v2, strings);
  EXPECT_EQ(static_cast<int32_t>(kind), -5);
  EXPECT_FALSE(os.has_value());
  EXPECT_FALSE(oi.has_value());
  EXPECT_EQ(u1, nullptr);
  ASSERT_NE(u2, nullptr);
  EXPECT_EQ(*u2, (Record{9, "z"}));
}

// An allocator that records its calls, and either hands out its own storage or refuses.
struct Recorder {
  // When false, both allocators refuse after recording the call, which stands for a caller that
  // cannot take the value.
  bool accept = true;
  int calls = 0;
  int32_t length = 0;
  // Stays empty after a refusal, so tests can tell that nothing was allocated.
  std::vector<uint8_t> storage;

  // Fits the string, byte and int32 array readers, which differ only in the element type. The call
  // and its length are noted before accept is looked at, so refused calls count as well.
  template <typename T>
  static bool allocate(void* self, int32_t length, T** buffer) {
    auto* r = static_cast<Recorder*>(self);
    ++r->calls;
    r->length = length;
    if (!r->accept) return false;
    // A length of -1 announces a null value and must not reach the cast, where it would become a
    // huge size. Three int32_t elements give 12 bytes, filled with 0xcc so that bytes the reader
    // failed to write stand out.
    r->storage.assign(length > 0 ? static_cast<size_t>(length) * sizeof(T) : 0, 0xcc);
    *buffer = reinterpret_cast<T*>(r->storage.data());
    return true;
  }
  // The parcelable array reader passes only the length here, with no buffer to hand back; the
  // elements arrive afterwards through readElement().
  static bool allocateArray(void* self, int32_t length) {
    auto* r = static_cast<Recorder*>(self);
    ++r->calls;
    r->length = length;
    return r->accept;
  }
  // Consumes one word per element and drops it, the least an element can do while still moving the
  // position.
  static binder_status_t readElement(const AParcel* parcel, void*, size_t) {
    int32_t ignored;
    return AParcel_readInt32(parcel, &ignored);
  }
};

// Lets a table row name the call to make, with readWith() turning the name into the call.
enum class Reader { kInt32, kDouble, kString, kByteArray, kInt32Array, kParcelableArray, kBinder };

// Scalars are read into locals and use neither pointer, and binder is used by kBinder alone, so
// callers of the other readers may pass null for it.
binder_status_t readWith(Reader reader, const AParcel* parcel, Recorder* recorder,
                         AIBinder** binder) {
  switch (reader) {
    case Reader::kInt32: {
      int32_t v = 0;
      return AParcel_readInt32(parcel, &v);
    }
    case Reader::kDouble: {
      double v = 0;
      return AParcel_readDouble(parcel, &v);
    }
    case Reader::kString:
      return AParcel_readString(parcel, recorder, Recorder::allocate<char>);
    case Reader::kByteArray:
      return AParcel_readByteArray(parcel, recorder, Recorder::allocate<int8_t>);
    case Reader::kInt32Array:
      return AParcel_readInt32Array(parcel, recorder, Recorder::allocate<int32_t>);
    case Reader::kParcelableArray:
      return AParcel_readParcelableArray(parcel, recorder, Recorder::allocateArray,
                                         Recorder::readElement);
    case Reader::kBinder:
      return AParcel_readStrongBinder(parcel, binder);
  }
  // Each enumerator returns inside the switch; this is left for a value outside the enum.
  return STATUS_UNKNOWN_ERROR;
}

// Data from a peer: every length is checked against what remains before anything is allocated;
// a refused read changes neither the destination nor the position.
TEST(ParcelTest, MalformedDataIsRefusedBeforeAllocating) {
  struct Case {
    const char* name;
    Reader reader;
    Bytes data;
    binder_status_t expected;
    // True just in the rows whose data is well formed and where the allocator itself says no,
    // which are the rows with accept set to false.
    bool allocatorCalled;
    bool accept;
  };
  // The rows sit on the edges of the checks. A string of length 4 needs 8 bytes with its NUL and
  // padding, but 4 remain. The count 0x40000001 times 4 is 4 in 32-bit arithmetic, exactly what
  // remains, so a wrapped product would let it through. Three parcelables in 8 bytes fail because
  // each needs at least a word.
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  // clang-format off
  const Case cases[] = {
    {"int32 from 3 bytes", Reader::kInt32, {1, 2, 3}, STATUS_NOT_ENOUGH_DATA, false, true},
    {"double from 4 bytes", Reader::kDouble, le32(1), STATUS_NOT_ENOUGH_DATA, false, true},
    {"string length missing", Reader::kString, {1, 0}, STATUS_NOT_ENOUGH_DATA, false, true},
    {"string longer than data", Reader::kString, cat({le32(100), {'a', 'b', 0, 0}}), STATUS_NOT_ENOUGH_DATA, false, true},
    {"string of INT32_MAX", Reader::kString, cat({le32(kMax), {'a', 0, 0, 0}}), STATUS_NOT_ENOUGH_DATA, false, true},
    {"string without room for NUL", Reader::kString, cat({le32(4), {'a', 'b', 'c', 'd'}}), STATUS_NOT_ENOUGH_DATA, false, true},
    {"string not NUL-terminated", Reader::kString, cat({le32(3), {'a', 'b', 'c', 'd'}}), STATUS_BAD_VALUE, false, true},
    {"string length -2", Reader::kString, cat({le32(-2), le32(0)}), STATUS_BAD_VALUE, false, true},
    {"string INT32_MIN", Reader::kString, le32(INT32_MIN), STATUS_BAD_VALUE, false, true},
    {"null string refused", Reader::kString, le32(-1), STATUS_UNEXPECTED_NULL, true, false},
    {"string refused", Reader::kString, cat({le32(1), {'a', 0, 0, 0}}), STATUS_NO_MEMORY, true, false},
    {"byte array longer than data", Reader::kByteArray, cat({le32(5), le32(0)}), STATUS_NOT_ENOUGH_DATA, false, true},
    {"byte array of INT32_MAX", Reader::kByteArray, le32(kMax), STATUS_NOT_ENOUGH_DATA, false, true},
    {"byte array length -2", Reader::kByteArray, le32(-2), STATUS_BAD_VALUE, false, true},
    {"null byte array refused", Reader::kByteArray, le32(-1), STATUS_UNEXPECTED_NULL, true, false},
    {"byte array refused", Reader::kByteArray, cat({le32(1), le32(0)}), STATUS_NO_MEMORY, true, false},
    {"int32 array longer than data", Reader::kInt32Array, cat({le32(2), le32(0)}), STATUS_NOT_ENOUGH_DATA, false, true},
    {"int32 array count*4 overflowing 32 bits", Reader::kInt32Array, cat({le32(0x40000001), le32(0)}), STATUS_NOT_ENOUGH_DATA, false, true},
    {"null int32 array refused", Reader::kInt32Array, le32(-1), STATUS_UNEXPECTED_NULL, true, false},
    {"parcelable array count past data", Reader::kParcelableArray, cat({le32(3), le32(0), le32(0)}), STATUS_NOT_ENOUGH_DATA, false, true},
    {"parcelable array of INT32_MAX", Reader::kParcelableArray, cat({le32(kMax), le32(0)}), STATUS_NOT_ENOUGH_DATA, false, true},
    {"parcelable array count -5", Reader::kParcelableArray, le32(-5), STATUS_BAD_VALUE, false, true},
    {"null parcelable array refused", Reader::kParcelableArray, le32(-1), STATUS_UNEXPECTED_NULL, true, false},
    {"parcelable array refused", Reader::kParcelableArray, cat({le32(1), le32(0)}), STATUS_NO_MEMORY, true, false},
    {"binder tag without index", Reader::kBinder, le32(1), STATUS_NOT_ENOUGH_DATA, false, true},
    {"binder from bytes alone", Reader::kBinder, cat({le32(1), le32(0)}), STATUS_BAD_VALUE, false, true},
    {"binder tag 2", Reader::kBinder, cat({le32(2), le32(0)}), STATUS_BAD_VALUE, false, true},
    {"binder negative index", Reader::kBinder, cat({le32(1), le32(-1)}), STATUS_BAD_VALUE, false, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ndk::ScopedAParcel parcel = parcelOf(c.data);
    Recorder recorder;
    recorder.accept = c.accept;
    // Never dereferenced. It differs from null, so a failing read that stored null in the
    // destination would be noticed as well as one that stored a binder.
    AIBinder* sentinel = reinterpret_cast<AIBinder*>(0x1);
    AIBinder* binder = sentinel;
    EXPECT_EQ(readWith(c.reader, parcel.get(), &recorder, &binder), c.expected);
    EXPECT_EQ(recorder.calls, c.allocatorCalled ? 1 : 0);
    // Refusing a null value and refusing a real length are different errors: after length -1 the
    // read gives STATUS_UNEXPECTED_NULL, otherwise STATUS_NO_MEMORY.
    if (c.allocatorCalled && c.expected == STATUS_UNEXPECTED_NULL) {
      EXPECT_EQ(recorder.length, -1);
    }
    EXPECT_TRUE(recorder.storage.empty());
    EXPECT_EQ(binder, sentinel);
    // In most rows the length or tag word was readable and had been looked at, yet the position
    // must be back at the start of the value.
    EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 0);
  }
}

TEST(ParcelTest, NullValuesAcceptedByTheAllocatorReadAsNull) {
  for (Reader reader :
       {Reader::kString, Reader::kByteArray, Reader::kInt32Array, Reader::kParcelableArray}) {
    SCOPED_TRACE(static_cast<int>(reader));
    ndk::ScopedAParcel parcel = parcelOf(le32(-1));
    Recorder recorder;
    // The same data as the refused null rows above, but the allocator accepts here, and that alone
    // turns the error into success. No reader in this list uses the binder pointer.
    EXPECT_EQ(readWith(reader, parcel.get(), &recorder, nullptr), STATUS_OK);
    EXPECT_EQ(recorder.calls, 1);
    EXPECT_EQ(recorder.length, -1);
    // A null value is its length word and nothing more.
    EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 4);
  }
}

TEST(ParcelTest, StringAllocatorGetsLengthPlusOne) {
  ndk::ScopedAParcel parcel(AParcel_create());
  ASSERT_EQ(AParcel_writeString(parcel.get(), "abcde", 5), STATUS_OK);
  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
  Recorder recorder;
  ASSERT_EQ(AParcel_readString(parcel.get(), &recorder, Recorder::allocate<char>), STATUS_OK);
  // The allocator is told the size of the buffer, NUL included, not the length of the text: 5
  // characters ask for 6.
  EXPECT_EQ(recorder.length, 6);
  EXPECT_EQ(recorder.storage, (Bytes{'a', 'b', 'c', 'd', 'e', 0}));
  // The length word takes 4 bytes, and the 6 bytes of text and NUL are padded to 8.
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 12);
}

TEST(ParcelTest, DataPosition) {
  ndk::ScopedAParcel parcel(AParcel_create());
  // The refusal must leave the position at 0, because the next write is expected to become the
  // first word.
  EXPECT_EQ(AParcel_setDataPosition(parcel.get(), -1), STATUS_BAD_VALUE);
  ASSERT_EQ(AParcel_writeInt32(parcel.get(), 1), STATUS_OK);
  // Past the end: kept; reads there fail without moving; a write fills the gap with zeros.
  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 12), STATUS_OK);
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 12);
  int32_t v = 99;
  EXPECT_EQ(AParcel_readInt32(parcel.get(), &v), STATUS_NOT_ENOUGH_DATA);
  EXPECT_EQ(v, 99);
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 12);
  // The data ended at 4 and the position is 12, so bytes 4 to 11 become zeros and the size grows
  // to 16.
  ASSERT_EQ(AParcel_writeInt32(parcel.get(), 2), STATUS_OK);
  EXPECT_EQ(bytesOf(parcel.get()), cat({le32(1), le32(0), le32(0), le32(2)}));
  // Writing before the end overwrites in place.
  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 4), STATUS_OK);
  ASSERT_EQ(AParcel_writeInt32(parcel.get(), 3), STATUS_OK);
  // The size still counts to the furthest byte written; going back does not cut off what follows.
  EXPECT_EQ(AParcel_getDataSize(parcel.get()), 16);
  EXPECT_EQ(bytesOf(parcel.get()), cat({le32(1), le32(3), le32(0), le32(2)}));
}

TEST(ParcelTest, RecordArrayElements) {
  std::vector<Record> records(3);
  // Record{10, ""}, then the marker 0, then Record{12, ""}.
  Bytes data = cat(
      {le32(3), le32(1), le32(10), le32(0), le32(0), le32(0), le32(1), le32(12), le32(0), le32(0)});
  {
    SCOPED_TRACE("second element null");
    ndk::ScopedAParcel parcel = parcelOf(data);
    std::vector<Record> out;
    // The reader takes the count 3, reads the first record, then meets the marker 0 where the
    // second should be present.
    EXPECT_EQ(ndk::AParcel_readData(parcel.get(), &out), STATUS_UNEXPECTED_NULL);
    // An array is read in place, so a failure in the middle leaves the vector at its new size with
    // the earlier elements filled in. A caller must not use it after an error.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].first, 10);
  }
  {
    SCOPED_TRACE("a marker of 2 reads like 1");
    // Only zero means null; the reader does not insist on the 1 that the writer produces.
    Bytes marker2 = cat({le32(2), le32(7), le32(0), le32(0)});
    ndk::ScopedAParcel parcel = parcelOf(marker2);
    Record r;
    EXPECT_EQ(ndk::AParcel_readData(parcel.get(), &r), STATUS_OK);
    EXPECT_EQ(r.first, 7);
  }
  {
    SCOPED_TRACE("element index out of range");
    ndk::ScopedAParcel parcel(AParcel_create());
    // Three records have the indices 0 to 2, so 3 is the first one outside. Both helpers check it
    // before touching the parcel or the vector.
    EXPECT_EQ(ndk::AParcel_writeStdVectorParcelableElement<Record>(parcel.get(), &records, 3),
              STATUS_BAD_VALUE);
    EXPECT_EQ(ndk::AParcel_readStdVectorParcelableElement<Record>(parcel.get(), &records, 3),
              STATUS_BAD_VALUE);
    EXPECT_EQ(AParcel_getDataSize(parcel.get()), 0);
  }
}

TEST(ParcelTest, ContainerAllocatorsRefuseNull) {
  std::string s = "keep";
  char* buffer = nullptr;
  // The length includes the NUL, so even an empty string asks for 1. That leaves 0 without a
  // meaning and -1 for null, and a std::string can hold neither.
  EXPECT_FALSE(ndk::AParcel_stdStringAllocator(&s, 0, &buffer));
  EXPECT_FALSE(ndk::AParcel_stdStringAllocator(&s, -1, &buffer));
  EXPECT_EQ(s, "keep");
  EXPECT_EQ(buffer, nullptr);
  std::vector<uint8_t> v = {1, 2};
  int8_t* bytes = nullptr;
  EXPECT_FALSE(ndk::AParcel_stdVectorAllocator<uint8_t>(&v, -1, &bytes));
  EXPECT_EQ(v, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(bytes, nullptr);
  // Growing from 2 to 3 keeps the old elements and adds a zero; the reader then overwrites the
  // whole range through the returned pointer.
  EXPECT_TRUE(ndk::AParcel_stdVectorAllocator<uint8_t>(&v, 3, &bytes));
  EXPECT_EQ(v, (std::vector<uint8_t>{1, 2, 0}));
  // The pointer leads into the vector's own storage, so there is no later copy. The element types
  // differ in sign, hence the casts before comparing.
  EXPECT_EQ(static_cast<void*>(bytes), static_cast<void*>(v.data()));
  std::vector<Record> records(2);
  // The version for parcelables sizes the vector without handing out a buffer. It too must refuse
  // null before resizing.
  EXPECT_FALSE(ndk::AParcel_stdVectorExternalAllocator<Record>(&records, -1));
  EXPECT_EQ(records.size(), 2u);
}

// A failed read keeps the destination: a String read that is refused leaves the old text.
TEST(ParcelTest, FailedHelperReadsKeepTheDestination) {
  ndk::ScopedAParcel parcel = parcelOf(le32(-1));
  std::string s = "keep";
  EXPECT_EQ(ndk::AParcel_readData(parcel.get(), &s), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(s, "keep");
  std::vector<uint8_t> v = {1};
  // Meets the same -1 as the string read, because that failure left the position at 0. Had it
  // moved on, this would report STATUS_NOT_ENOUGH_DATA instead.
  EXPECT_EQ(ndk::AParcel_readData(parcel.get(), &v), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(v, (std::vector<uint8_t>{1}));
  Record r{4, "r"};
  // The zero word is the null marker of a parcelable, so the record's fields are never reached.
  ndk::ScopedAParcel zero = parcelOf(le32(0));
  EXPECT_EQ(ndk::AParcel_readData(zero.get(), &r), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(r, (Record{4, "r"}));
}

// Truncating a parcel of every kind of value at each length, and flipping each bit, gives a clean
// error (or, for flips, possibly success) and never reads out of bounds or allocates wildly.
TEST(ParcelTest, TruncationAndBitFlipSweep) {
  // The values below add up to 84 bytes: 12 each for the string, the bytes and the ints, 36 for
  // the two records, 8 for the double and 4 for the null binder. The sweeps therefore make 84 cuts
  // and 672 flips.
  ndk::ScopedAParcel full(AParcel_create());
  ASSERT_EQ(ndk::AParcel_writeData(full.get(), std::string("hello")), STATUS_OK);
  ASSERT_EQ(ndk::AParcel_writeData(full.get(), std::vector<uint8_t>{1, 2, 3, 4, 5}), STATUS_OK);
  ASSERT_EQ(ndk::AParcel_writeData(full.get(), std::vector<int32_t>{1, 2}), STATUS_OK);
  ASSERT_EQ(ndk::AParcel_writeData(full.get(), std::vector<Record>{{1, "a"}, {2, "bc"}}),
            STATUS_OK);
  ASSERT_EQ(AParcel_writeDouble(full.get(), 1.5), STATUS_OK);
  ASSERT_EQ(AParcel_writeStrongBinder(full.get(), nullptr), STATUS_OK);
  const Bytes bytes = bytesOf(full.get());

  // Reads in the order of the writes above and stops at the first error, as generated code would;
  // going on would read the later values from the wrong place.
  auto readAll = [](const AParcel* p) -> binder_status_t {
    std::string s;
    std::vector<uint8_t> b;
    std::vector<int32_t> i;
    std::vector<Record> r;
    double d;
    AIBinder* binder = nullptr;
    binder_status_t st = ndk::AParcel_readData(p, &s);
    if (st == STATUS_OK) st = ndk::AParcel_readData(p, &b);
    if (st == STATUS_OK) st = ndk::AParcel_readData(p, &i);
    if (st == STATUS_OK) st = ndk::AParcel_readData(p, &r);
    if (st == STATUS_OK) st = AParcel_readDouble(p, &d);
    if (st == STATUS_OK) st = AParcel_readStrongBinder(p, &binder);
    // Holds for damaged data too: these parcels are built from bytes and have no binder objects,
    // so a flipped tag leads to an error and not to a pointer.
    EXPECT_EQ(binder, nullptr);
    return st;
  };
  // The full length is left out. Each shorter one loses at least part of the final binder word, so
  // some read must fail even if all the earlier ones succeed.
  for (size_t len = 0; len < bytes.size(); ++len) {
    SCOPED_TRACE(len);
    Bytes cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(len));
    ndk::ScopedAParcel parcel = parcelOf(cut);
    binder_status_t st = readAll(parcel.get());
    EXPECT_TRUE(st == STATUS_NOT_ENOUGH_DATA || st == STATUS_BAD_VALUE) << st;
  }
  // The status is ignored because many flips leave valid data: the lowest bit of the 'h' in
  // "hello" merely makes it an 'i'. What counts is that the reads end without a crash or a
  // sanitizer report.
  for (size_t bit = 0; bit < bytes.size() * 8; ++bit) {
    Bytes flipped = bytes;
    // The quotient picks the byte and the remainder the bit within it: bit 13 is bit 5 of byte 1.
    flipped[bit / 8] = static_cast<uint8_t>(flipped[bit / 8] ^ (1u << (bit % 8)));
    ndk::ScopedAParcel parcel = parcelOf(flipped);
    (void)readAll(parcel.get());
  }
}

}  // namespace

namespace {

// A class whose binders carry no user data and whose destruction does nothing, so a test can watch
// reference counts with no other effects.
const AIBinder_Class* plainClass() {
  static const AIBinder_Class* c = AIBinder_Class_define(
      "test.runtime.IPlain", [](void*) -> void* { return nullptr; }, [](void*) {},
      [](AIBinder*, transaction_code_t, const AParcel*, AParcel*) -> binder_status_t {
        return STATUS_OK;
      });
  return c;
}

}  // namespace

// A deleted parcel's room is reused by the next one on the thread: what the next one shows must
// never depend on what the old one held, and the old one's binders go at delete.
TEST(ParcelTest, ReusedParcelsStartEmptyAndReleaseTheirBinders) {
  // Comes with one strong reference, which the test keeps through all rounds and gives back at the
  // end.
  AIBinder* binder = AIBinder_new(plainClass(), nullptr);
  ASSERT_NE(binder, nullptr);
  // All ones, so any old byte that showed through in a reused parcel would differ from the zeros
  // expected there.
  const Bytes dirty(4096, 0xff);
  for (int round = 0; round < 6; ++round) {  // more rounds than parcels a thread keeps
    SCOPED_TRACE(round);
    AParcel* old = AParcel_create();
    ASSERT_EQ(AParcel_writeByteArray(old, reinterpret_cast<const int8_t*>(dirty.data()),
                                     static_cast<int32_t>(dirty.size())),
              STATUS_OK);
    ASSERT_EQ(AParcel_writeStrongBinder(old, binder), STATUS_OK);
    // One reference is the test's and one belongs to the parcel. Back at 1 after the delete, the
    // parcel has let go at once, not when its room is reused.
    EXPECT_EQ(AIBinder_debugGetRefCount(binder), 2);
    AParcel_delete(old);
    EXPECT_EQ(AIBinder_debugGetRefCount(binder), 1);

    ndk::ScopedAParcel fresh(AParcel_create());
    EXPECT_EQ(AParcel_getDataSize(fresh.get()), 0);
    EXPECT_EQ(AParcel_getDataPosition(fresh.get()), 0);
    int32_t v = 99;
    EXPECT_EQ(AParcel_readInt32(fresh.get(), &v), STATUS_NOT_ENOUGH_DATA);
    // The slot of the old binder is no object of the new parcel.
    ASSERT_EQ(AParcel_writeInt32(fresh.get(), 1), STATUS_OK);
    // The words 1 and 0 read as a present binder at index 0, which is where the old parcel kept
    // its binder. If that entry had survived the reuse, the read below would return it.
    ASSERT_EQ(AParcel_writeInt32(fresh.get(), 0), STATUS_OK);
    ASSERT_EQ(AParcel_setDataPosition(fresh.get(), 0), STATUS_OK);
    AIBinder* read = nullptr;
    EXPECT_EQ(AParcel_readStrongBinder(fresh.get(), &read), STATUS_BAD_VALUE);
    // A gap left past the end reads as zeros, not as the old bytes in the reused room.
    ASSERT_EQ(AParcel_setDataPosition(fresh.get(), 64), STATUS_OK);
    ASSERT_EQ(AParcel_writeInt32(fresh.get(), 2), STATUS_OK);
    const Bytes bytes = bytesOf(fresh.get());
    ASSERT_EQ(bytes.size(), 68u);
    // Bytes 0 to 7 are the two words written above and 64 to 67 the last one, so the gap is the 56
    // bytes between them.
    EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 64), Bytes(56, 0));
  }
  AIBinder_decStrong(binder);
}

// Payload copies meet the caller's buffers at every offset, including the few bytes past a page
// boundary where glibc's fast path is slow and a different copy is used.
TEST(ParcelTest, LargePayloadsRoundTripAtEveryRelativeOffset) {
  // The factor 31 is odd, so the pattern repeats only after 256 bytes, and a copy displaced by
  // less than that cannot match by chance.
  const Bytes payload = [] {
    Bytes b(5000);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 31 + 7);
    return b;
  }();
  // Large enough for the longest payload at the largest shift the loop allows, which stays below
  // 4096 + 96.
  Bytes source(payload.size() + 4096 + 128);
  // The lengths also vary the padding: 1023 needs one byte of it and 4097 needs three, while 1024
  // and 5000 need none.
  for (const size_t length : {size_t{1023}, size_t{1024}, size_t{4097}, payload.size()}) {
    for (size_t shift = 0; shift < 4096 + 96; shift += (shift < 96 || shift > 4000) ? 1 : 512) {
      SCOPED_TRACE(testing::Message() << "length " << length << " shift " << shift);
      std::memcpy(source.data() + shift, payload.data(), length);
      ndk::ScopedAParcel parcel(AParcel_create());
      ASSERT_EQ(AParcel_writeByteArray(parcel.get(),
                                       reinterpret_cast<const int8_t*>(source.data() + shift),
                                       static_cast<int32_t>(length)),
                STATUS_OK);
      ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
      std::vector<uint8_t> back;
      ASSERT_EQ(ndk::AParcel_readData(parcel.get(), &back), STATUS_OK);
      ASSERT_EQ(back.size(), length);
      ASSERT_EQ(std::memcmp(back.data(), payload.data(), length), 0);
    }
  }
}

// What a thread keeps for reuse goes with the thread (the leak checkers of the asan preset and
// valgrind see anything left behind).
TEST(ParcelTest, ParcelsKeptByAThreadGoWhenItExits) {
  for (int round = 0; round < 8; ++round) {
    std::thread([] {
      // All six are alive together before the first is deleted. Creating and deleting them in turn
      // could reuse a single parcel and would leave just one for the thread's exit.
      AParcel* parcels[6];
      for (AParcel*& p : parcels) {
        p = AParcel_create();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(AParcel_writeInt64(p, 7), STATUS_OK);
      }
      for (AParcel* p : parcels) AParcel_delete(p);
    }).join();
  }
}

namespace {

// A binder whose destruction makes and drops parcels of its own, as user code in onDestroy may.
const AIBinder_Class* churningClass() {
  // The creation arguments become the user data, which is null in the test below. The work is in
  // the second callback, which runs when the last reference to the binder goes.
  static const AIBinder_Class* c = AIBinder_Class_define(
      "test.runtime.IChurning", [](void* args) -> void* { return args; },
      [](void*) {
        AParcel* parcels[6];
        for (AParcel*& p : parcels) {
          p = AParcel_create();
          // Makes each parcel non-empty, so one handed out again without being reset would show a
          // size of 4 instead of 0.
          if (p != nullptr) (void)AParcel_writeInt32(p, 0x5a5a5a5a);
        }
        // These deletes run inside the delete of the parcel that held the binder, so code handling
        // that outer delete cannot rely on the store being as it was before the binder was
        // released.
        for (AParcel* p : parcels) AParcel_delete(p);
      },
      [](AIBinder*, transaction_code_t, const AParcel*, AParcel*) -> binder_status_t {
        return STATUS_OK;
      });
  return c;
}

}  // namespace

// Deleting a parcel that holds a binder's last reference runs the binder's onDestroy, which here
// fills the thread's parcel store itself: the parcel being deleted still goes somewhere sound,
// and every parcel handed out afterwards starts empty.
TEST(ParcelTest, ParcelsMadeWhileOneIsDeletedLeaveTheStoreSound) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    AIBinder* binder = AIBinder_new(churningClass(), nullptr);
    ASSERT_NE(binder, nullptr);
    AParcel* holder = AParcel_create();
    ASSERT_EQ(AParcel_writeStrongBinder(holder, binder), STATUS_OK);
    AIBinder_decStrong(binder);  // the parcel holds the last reference
    // The binder dies within this call, and its callback makes and deletes six parcels before the
    // call returns.
    AParcel_delete(holder);
    // Held all at once, so that each create has to supply another parcel; with one at a time, the
    // same stored parcel could come back and the rest would go unchecked.
    AParcel* fresh[6];
    for (AParcel*& p : fresh) {
      p = AParcel_create();
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(AParcel_getDataSize(p), 0);
      EXPECT_EQ(AParcel_getDataPosition(p), 0);
    }
    for (AParcel* p : fresh) AParcel_delete(p);
  }
}

// A parcel deleted by a thread-local destructor that runs after the thread's store was emptied
// at exit is freed, not kept where nothing would free it again (the leak checkers would see it).
TEST(ParcelTest, ParcelDeletedAfterTheThreadsStoreWentIsFreed) {
  // Carries a parcel to the end of the thread, where the destructor deletes it.
  struct LateHolder {
    AParcel* parcel = nullptr;
    ~LateHolder() { AParcel_delete(parcel); }
  };
  // Thread-local objects are destroyed in the reverse order of their construction, and late is
  // constructed when execution reaches its declaration. Moving that line below the first use of
  // the store would reverse the order and the case would no longer be tested.
  std::thread([] {
    // Made before the store is first used, so destroyed after it at thread exit.
    static thread_local LateHolder late;
    AParcel* first = AParcel_create();
    ASSERT_NE(first, nullptr);
    AParcel_delete(first);  // the store is in use from here
    // Not deleted in this function: it stays with late, so its delete happens during the thread's
    // exit.
    late.parcel = AParcel_create();
    ASSERT_NE(late.parcel, nullptr);
    ASSERT_EQ(AParcel_writeInt32(late.parcel, 1), STATUS_OK);
  }).join();
}
