// decode's reading of single records, row by row: what each kind of call, reply and fault prints
// as text and as JSON, and that every method of the method table has a decoder.
#include "traffic_decoder.h"

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSat.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSatCallback.h>
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <binder_host/testing.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "recording_format.h"
#include "ztchipsrvsat_method_table.h"

namespace {

using aidl::vendor::zelto::hardware::ztchipsrvsat::SatCall;
using aidl::vendor::zelto::hardware::ztchipsrvsat::SatResponseInfo;
using binder_host::recording::RecordedObject;
using binder_host::recording::TransactionRecord;
using ztchip_cli::DecodedCall;
using Bytes = std::vector<uint8_t>;

// The runtime's own ping: four characters, above every method's code.
constexpr uint32_t kPingCode =
    (uint32_t{'_'} << 24) | (uint32_t{'P'} << 16) | (uint32_t{'N'} << 8) | uint32_t{'G'};

// Both descriptors serve as the interface token, the string that a request starts with. The
// decoder picks the interface by it and prints only the short name, such as IZtChipSrvSat. Codes
// are numbered per interface, so a row needs the right token as well as the right code.
const std::string kService = aidl::vendor::zelto::hardware::ztchipsrvsat::IZtChipSrvSat::descriptor;
const std::string kCallback =
    aidl::vendor::zelto::hardware::ztchipsrvsat::IZtChipSrvSatCallback::descriptor;

// The bytes that `write` puts into a fresh parcel.
Bytes parcel(const std::function<void(AParcel*)>& write) {
  // The parcel is only scratch space. Its bytes are copied out before AParcel_delete, because the
  // data pointer belongs to the parcel and dies with it.
  AParcel* p = AParcel_create();
  write(p);
  const uint8_t* data = ABinderHost_parcelData(p);
  Bytes bytes(data, data + AParcel_getDataSize(p));
  AParcel_delete(p);
  return bytes;
}

// Returns void because ASSERT_EQ needs that. A failed assertion leaves only this helper, and the
// caller's next write still runs.
void writeString(AParcel* p, const std::string& s) {
  ASSERT_EQ(AParcel_writeString(p, s.data(), static_cast<int32_t>(s.size())), STATUS_OK);
}

// Takes ownership of `status` and deletes it after the write, so callers can pass a fresh
// AStatus_new... result straight in.
void writeStatus(AParcel* p, AStatus* status) {
  ASSERT_EQ(AParcel_writeStatusHeader(p, status), STATUS_OK);
  AStatus_delete(status);
}

// Builds a received record whose fixed fields give each expected line the same start and end:
// peer=42/7 and 3us. By default the call is one-way with no reply. `status` is the transport's own
// result, apart from the status header that a two-way reply carries in its bytes.
TransactionRecord record(uint32_t code, Bytes request, bool twoWay = false, Bytes reply = {},
                         int32_t status = STATUS_OK) {
  TransactionRecord r;
  r.info.direction = binder_host::recording::kReceived;
  r.info.hasReply = twoWay;
  // The flag and hasReply have to agree: a one-way call has FLAG_ONEWAY and no reply, a two-way
  // call has neither that flag nor the "oneway" in its text.
  r.info.flags = twoWay ? 0 : FLAG_ONEWAY;
  r.info.code = code;
  r.info.status = status;
  r.info.peerPid = 42;
  r.info.peerUid = 7;
  r.info.startNs = 1000000000;  // 1970-01-01T00:00:01Z
  // Nanoseconds, printed as microseconds: 3000 becomes "3us".
  r.info.durationNs = 3000;
  r.request.data = std::move(request);
  r.reply.data = std::move(reply);
  return r;
}

struct Row {
  const char* name;
  TransactionRecord record;
  // Compared in full; left empty, the text is checked only for line breaks.
  std::string text;  // the whole line
  // Searched for as a substring, so a row names just the members it is about.
  std::string json;  // a part of the JSON object
};

// Each row pairs a handmade record with its expected output. Parcels are written in wire order:
// the token and then the arguments for a request, the status header and then any result for a
// reply.
TEST(TrafficDecoder, LinesOfEachKindOfRecord) {
  TransactionRecord withCallback =
      record(15, parcel([](AParcel* p) {
               writeString(p, kService);
               AParcel_writeInt32(p, 1);  // a binder's tag
               AParcel_writeInt32(p, 0);  // its index
             }),
             true, parcel([](AParcel* p) { writeStatus(p, AStatus_newOk()); }));
  // Offset of the binder's tag, just past the token. A string takes a 4-byte length, its
  // characters, a terminating zero and padding to a multiple of 4. A 13-character token takes 4 +
  // ((13 + 1 + 3) & ~3) = 4 + 16 = 20 bytes, as the hex dump in the foreign token row shows.
  const uint32_t tag = static_cast<uint32_t>(4 + ((kService.size() + 1 + 3) & ~size_t{3}));
  // The object entry ties that offset to a remote binder with id 5, which the decoder prints as
  // binder(remote #5). A wrong offset would leave the tag in the bytes without its object.
  withCallback.request.objects.push_back({tag, binder_host::recording::kRemoteObject, 5});

  TransactionRecord lyingBinder = withCallback;
  // Only the object list goes; the request bytes stay the same, so the decoder meets a tag with
  // nothing behind it and reports argument 1 as unreadable.
  lyingBinder.request.objects.clear();  // the bytes claim a binder that the record lacks

  const Row rows[] = {
      {"one-way request", record(1, parcel([](AParcel* p) {
                                   writeString(p, kService);
                                   AParcel_writeInt32(p, 7);
                                   writeString(p, "+8613800000000");
                                 })),
       "1970-01-01T00:00:01.000000Z received peer=42/7 IZtChipSrvSat.dial(7, "
       "\"+8613800000000\") oneway 3us",
       "\"method\":\"dial\",\"arguments\":[7,\"+8613800000000\"]"},
      {"two-way with a result",
       record(16, parcel([](AParcel* p) {
                writeString(p, kService);
                writeString(p, "hi");
              }),
              true, parcel([](AParcel* p) {
                // The status header comes first and the result is read after it; an exception
                // reply, as in the next row, ends with the header.
                writeStatus(p, AStatus_newOk());
                writeString(p, "echo");
              })),
       "1970-01-01T00:00:01.000000Z received peer=42/7 IZtChipSrvSat.testTtCp(\"hi\") -> ok "
       "\"echo\" 3us",
       "\"status\":{\"ok\":true},\"result\":\"echo\""},
      {"an exception with its message",
       record(21, parcel([](AParcel* p) {
                writeString(p, kService);
                writeString(p, "");
              }),
              true, parcel([](AParcel* p) {
                writeStatus(p, AStatus_fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT, "empty"));
              })),
       "1970-01-01T00:00:01.000000Z received peer=42/7 IZtChipSrvSat.sendAtMsg(\"\") -> "
       "exception EX_ILLEGAL_ARGUMENT (-3): empty 3us",
       "\"exception\":-3"},
      {"a message that holds a line break and control bytes",
       record(21, parcel([](AParcel* p) {
                writeString(p, kService);
                writeString(p, "");
              }),
              true, parcel([](AParcel* p) {
                writeStatus(p, AStatus_fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT,
                                                                    "one\r\ntwo \x1b[2J"));
              })),
       "1970-01-01T00:00:01.000000Z received peer=42/7 IZtChipSrvSat.sendAtMsg(\"\") -> "
       "exception EX_ILLEGAL_ARGUMENT (-3): one\\x0d\\x0atwo \\x1b[2J 3us",
       "\"description\":\"exception EX_ILLEGAL_ARGUMENT (-3): one\\u000d\\ntwo \\u001b[2J\""},
      {"a transport failure has no reply",
       record(22, parcel([](AParcel* p) { writeString(p, kService); }), true, {},
              STATUS_DEAD_OBJECT),
       "1970-01-01T00:00:01.000000Z received peer=42/7 IZtChipSrvSat.getSatType() -> transport "
       "error STATUS_DEAD_OBJECT (-32): the other process is gone 3us",
       "\"transportError\":-32"},
      {"a binder argument", withCallback,
       "1970-01-01T00:00:01.000000Z received peer=42/7 IZtChipSrvSat.setCallback(binder(remote "
       "#5)) -> ok 3us",
       "\"arguments\":[{\"binder\":\"remote\",\"id\":5}]"},
      {"a binder the record does not have", lyingBinder, "",
       "\"requestProblem\":\"argument 1 (binder) does not read: STATUS_BAD_VALUE"},
      {"a record argument",
       record(1, parcel([](AParcel* p) {
                // Code 1 again, but under the callback token it is dialResponse and not dial.
                writeString(p, kCallback);
                ASSERT_EQ(ndk::AParcel_writeData(p, SatResponseInfo{1, 2, 3}), STATUS_OK);
              })),
       "1970-01-01T00:00:01.000000Z received peer=42/7 IZtChipSrvSatCallback.dialResponse("
       "SatResponseInfo{firstInt: 1, secondInt: 2, thirdInt: 3}) oneway 3us",
       "\"arguments\":[{\"firstInt\":1,\"secondInt\":2,\"thirdInt\":3}]"},
      {"a String field of a record holds a newline",
       record(2, parcel([](AParcel* p) {
                writeString(p, kCallback);
                ASSERT_EQ(ndk::AParcel_writeData(p, SatResponseInfo{}), STATUS_OK);
                SatCall call;
                // The other fields keep their defaults, which the expected line spells out. In
                // that line a\x0ab is the letter a, the escape \x0a and the letter b.
                call.sixthString = "a\nb";
                ASSERT_EQ(ndk::AParcel_writeData(p, std::vector<SatCall>{call}), STATUS_OK);
              })),
       "1970-01-01T00:00:01.000000Z received peer=42/7 IZtChipSrvSatCallback."
       "getCurrentCallsResponse(SatResponseInfo{firstInt: 0, secondInt: 0, thirdInt: 0}, "
       "[SatCall{firstInt: 0, secondBool: false, thirdInt: 0, fourthInt: 0, fifthBool: false, "
       "sixthString: \"a\\x0ab\", seventhInt: 0, eighthInt: 0, ninthInt: 0}]) oneway 3us",
       "\"sixthString\":\"a\\nb\""},
      {"a token of another interface",
       record(1, parcel([](AParcel* p) { writeString(p, "other.IThing\n"); })),
       "1970-01-01T00:00:01.000000Z received peer=42/7 #1() oneway 3us !request \"the interface "
       "token \\\"other.IThing\\x0a\\\" is none of ours\" bytes=0d0000006f746865722e495468696e670a"
       "000000",
       "\"interface\":\"\",\"method\":\"\""},
      {"a code the interface lacks",
       record(99, parcel([](AParcel* p) { writeString(p, kService); })), "",
       "\"requestProblem\":\"IZtChipSrvSat has no method 99\""},
      {"no token at all", record(1, {}), "", "\"requestProblem\":\"no interface token"},
      {"arguments cut short", record(1, parcel([](AParcel* p) {
                                       writeString(p, kService);
                                       // The first argument of dial is there and its String is
                                       // not, so the problem names argument 2: arguments are
                                       // counted from 1.
                                       AParcel_writeInt32(p, 7);
                                     })),
       "", "argument 2 (String) does not read: STATUS_NOT_ENOUGH_DATA"},
      {"the runtime's ping", record(kPingCode, {}, true, {}),
       "1970-01-01T00:00:01.000000Z received peer=42/7 (ping)() -> ok 3us",
       "\"method\":\"(ping)\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Decoded once, so the text and the JSON are two views of the same result.
    const DecodedCall call = ztchip_cli::decodeCall(row.record);
    const std::string text = ztchip_cli::transactionText(row.record, call);
    const std::string json = ztchip_cli::transactionJson(row.record, call);
    if (!row.text.empty()) {
      EXPECT_EQ(text, row.text);
    }
    EXPECT_NE(json.find(row.json), std::string::npos) << json;
    // One record must stay one line in both formats, even when its strings hold line breaks, so
    // that output can be read line by line.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(json.find('\n'), std::string::npos);
  }
}

// Guards against a method added to the table without a decoder, which the rows above would not
// notice.
TEST(TrafficDecoder, EveryMethodOfTheTableHasADecoder) {
  for (const auto& row : ztchipsrvsat_definition::kMethods) {
    SCOPED_TRACE(std::string(row.interfaceName) + "." + row.name);
    EXPECT_TRUE(ztchip_cli::hasDecoder(row.interfaceName, row.code));
    // Replay sends a client's calls to a service, so only the service interface needs replayers.
    // findReplayer takes a code and no interface, so a callback's code would look up the service
    // method with the same number.
    if (std::string(row.interfaceName) == "IZtChipSrvSat") {
      EXPECT_NE(ztchip_cli::findReplayer(row.code), nullptr);
    }
  }
}

}  // namespace
