// Writes the seed corpora of the fuzz targets from valid traffic: every method of every interface
// called through a proxy (the requests captured as the runtime sees them), the replies a handler
// writes, every record as writeToParcel frames it, and transport frames around such parcels.
//
//   fuzz_seed_writer <corpus dir>      (fuzz/corpus in the source tree)
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IBdChipSrvSatCallback.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSat.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSatCallback.h>
#include <binder_host/recorder.h>
#include <binder_host/testing.h>
#include <sys/stat.h>
#include <ztchipsrvsat_method_table.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "handler_harness.h"
#include "object_table_steps.h"
#include "proxy_replies.h"
#include "recording_format.h"
#include "session_script.h"
#include "session_tcp_client_script.h"
#include "session_tcp_script.h"
#include "transport/frame.h"

namespace ztchip_fuzz {
namespace {

using Bytes = std::vector<uint8_t>;

// Set once by main from the command line before a seed function runs, then only read: writeSeed
// puts the target directories under it and recordingOf its scratch file.
std::string gRoot;

// Makes one level only, so the parent must exist already; main makes the root and writeSeed the
// target directory below it. EEXIST counts as success, which lets the program run again over an
// existing corpus.
void makeDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    std::exit(1);
  }
}

// The directory is made on the first seed of a target and found again on later ones. Opening with
// "wb" truncates, so two seeds of the same name under one target leave just the second: names must
// differ within a target. A failure ends the program with status 1, and the seeds written before
// it stay on disk.
void writeSeed(const std::string& target, const std::string& name, const Bytes& bytes) {
  makeDir(gRoot + "/" + target);
  const std::string path = gRoot + "/" + target + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  // The conditions run left to right, so the file is closed here only after a complete write. The
  // result of fclose counts too, because buffered bytes may reach the disk only then and a full
  // disk would show up there. An empty seed passes: fwrite returns 0, which equals the size.
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      std::fclose(file) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// Copies the bytes out, so the result outlives the parcel. Only the data is taken; a list of the
// binder objects in the parcel does not come along, and frameSeeds has to supply that itself.
Bytes parcelBytes(const AParcel* parcel) {
  const uint8_t* data = ABinderHost_parcelData(parcel);
  return Bytes(data, data + AParcel_getDataSize(parcel));
}

// Callers pass single bytes as braced parts. In concat({{4}, hello}) the part {4} is a vector
// holding the one byte 4, not four zeros, because the initializer-list constructor wins; the
// result is 1 + hello.size() bytes long.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

template <class T>
Bytes rawBytes(const T& value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  return Bytes(p, p + sizeof value);
}

// One observed transaction. The request still begins with the interface token, which methodSeeds
// cuts off to get the arguments.
struct Captured {
  transaction_code_t code;
  Bytes request;
};

// Collects the requests of the process's transactions while it lives.
class Capture {
 public:
  // The cookie is this object's address, so the object must stay where it is while registered. The
  // destructor clears the observer instead of restoring an earlier one, so two of these must not
  // be alive at once, and a copy would unregister the original when it dies.
  Capture() { ABinderHost_setTransactionObserver(&Capture::observe, this); }
  ~Capture() { ABinderHost_setTransactionObserver(nullptr, nullptr); }
  // Expects exactly one transaction since construction or the last take; none, or a second one
  // made on the side, fails the check. Emptying the list makes the next take start from zero.
  Captured takeOne() {
    FUZZ_EXPECT(seen_.size() == 1);
    Captured one = seen_.front();
    seen_.clear();
    return one;
  }

 private:
  // Copies the request while the call is running, as the parcel belongs to the caller. The binder
  // and the flags are ignored, so a transaction to whatever object in the process is counted.
  static void observe(void* cookie, AIBinder*, transaction_code_t code, const AParcel* request,
                      binder_flags_t) {
    static_cast<Capture*>(cookie)->seen_.push_back({code, parcelBytes(request)});
  }
  // In the order the observer was called. Requests that arrive after takeOne pile up here unread
  // and go away with the object.
  std::vector<Captured> seen_;
};

// A recording with its times, process and thread ids replaced by fixed ones, so that the seeds
// come out the same on every run.
Bytes withFixedIds(const Bytes& recording) {
  namespace rec = ::binder_host::recording;
  // The whole recording is fed at once, so the decoder needs no second feed and the loop below can
  // run until it yields no further record.
  rec::StreamDecoder decoder;
  decoder.feed(recording.data(), recording.size());
  rec::Entry entry;
  std::vector<rec::Entry> entries;
  while (decoder.next(&entry) == rec::DecodeResult::kOk) entries.push_back(entry);
  // The loop above stops on any result but kOk, whether the input ran out or was malformed.
  // Demanding a header and no bytes left over tells a recording read to its end from one cut short
  // or broken in the middle.
  FUZZ_EXPECT(decoder.haveHeader() && decoder.pending() == 0);
  // Base of the replaced times. The value must stay constant: a clock reading here would change
  // the recording seeds on each run.
  constexpr uint64_t kStart = 1798000000000000000u;
  Bytes out;
  // The header of the original recording is dropped, not patched; this one takes its place with
  // fixed values.
  rec::appendFileHeader({rec::kVersion, 1000, 1000, kStart}, &out);
  // Counts transactions only. The first starts at kStart + 1000, the second at kStart + 2000; a
  // lost entry between them is written back as it was and does not advance the count.
  uint64_t n = 0;
  for (rec::Entry& e : entries) {
    if (e.type == rec::kLost) {
      rec::appendLost(e.lost, &out);
      continue;
    }
    rec::TransactionRecord& t = e.transaction;
    // Only the fields set here are replaced. The rest of info, and the data and objects of both
    // parcels, go out as recorded, so the seed still holds the real call.
    t.info.startNs = kStart + ++n * 1000;
    t.info.durationNs = 500;
    t.info.peerPid = 1000;
    t.info.peerUid = 1000;
    t.info.thread = 1000;
    rec::appendTransaction(
        t.info,
        {t.request.data.data(), t.request.data.size(), t.request.objects.data(),
         t.request.objects.size()},
        {t.reply.data.data(), t.reply.data.size(), t.reply.objects.data(), t.reply.objects.size()},
        &out);
  }
  return out;
}

// What the runtime's recorder writes while `calls` runs: a whole recording file.
template <class Calls>
Bytes recordingOf(Calls calls) {
  // A scratch file in the root, outside the target directories, so it does not become a seed. The
  // path is fixed, so `calls` must not itself use recordingOf: the inner run would write to and
  // then delete the same file.
  const std::string path = gRoot + "/.recording";
  FUZZ_EXPECT(ABinderHost_startRecording(path.c_str()) == STATUS_OK);
  // Runs between start and stop, so the recording holds what happens here. Stopping comes before
  // the file is opened for reading, so that the bytes read are those of a finished recording.
  calls();
  ABinderHost_stopRecording();
  FILE* file = std::fopen(path.c_str(), "rb");
  FUZZ_EXPECT(file != nullptr);
  Bytes bytes;
  // c is an int so that a data byte 0xFF, read as 255, stays distinct from the negative EOF. With
  // a char the loop could end at the first such byte.
  for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(file);
  std::remove(path.c_str());
  return withFixedIds(bytes);
}

// Returns the table's row by reference and ends the program when there is none, so callers use the
// result without a check. A proxy method missing from the table therefore stops the run instead of
// losing its seeds silently.
const ztchipsrvsat_definition::MethodRow& definition(const char* interfaceName,
                                                     const char* method) {
  if (const auto* row = ztchipsrvsat_definition::findMethod(interfaceName, method)) return *row;
  std::fprintf(stderr, "no method %s.%s\n", interfaceName, method);
  std::exit(1);
}

// Splits at runs of white space: "int32 String byte[]" gives three words. Empty text gives an
// empty list, so a method without parameters gets no read ops.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// Maps a type name, spelled as in the method table's parameter list, to the op by which
// parcel_read_fuzzer reads it. The match is exact, arrays included: "SatCall" and "SatCall[]" are
// separate entries. An unknown type ends the program, so a new parameter type in the table needs
// an entry here first.
uint8_t readOpFor(const std::string& type) {
  static const std::map<std::string, ReadOp> ops = {
      {"int32", kReadInt32},
      {"bool", kReadBool},
      {"double", kReadDouble},
      {"SatIndicationType", kReadIndicationType},
      {"SatRadioState", kReadRadioState},
      {"String", kReadString},
      {"byte[]", kReadByteArray},
      {"int[]", kReadInt32Array},
      {"SatCall", kReadSatCall},
      {"SatCellIdentity", kReadSatCellIdentity},
      {"SatLastCallFailCauseInfo", kReadSatLastCallFailCauseInfo},
      {"SatRegStateResult", kReadSatRegStateResult},
      {"SatResponseInfo", kReadSatResponseInfo},
      {"SatSendSmsResult", kReadSatSendSmsResult},
      {"SatCall[]", kReadSatCallArray},
      {"IZtChipSrvSat", kReadChipService},
      {"IZtChipSrvSatCallback", kReadServiceCallback},
      {"IBdChipSrvSatCallback", kReadBdCallback},
  };
  auto it = ops.find(type);
  if (it == ops.end()) {
    std::fprintf(stderr, "no read op for %s\n", type.c_str());
    std::exit(1);
  }
  return it->second;
}

// Layout: the number of ops, the ops, the binder selector, then the parcel's bytes. Two ops and 8
// data bytes give 1 + 2 + 1 + 8 = 12 bytes. The count is a single byte, so a list must stay at 255
// ops or fewer; 256 would be written as 0.
Bytes parcelReadSeed(const std::vector<uint8_t>& ops, uint8_t binder, const Bytes& data) {
  Bytes seed{static_cast<uint8_t>(ops.size())};
  seed.insert(seed.end(), ops.begin(), ops.end());
  seed.push_back(binder);
  seed.insert(seed.end(), data.begin(), data.end());
  return seed;
}

// Layout: code selector, binder selector, answer, then the arguments without a token. The selector
// is the code less one, so code 1 becomes 0. The check keeps it below kFirstSpecialCode, since
// from there on a method's selector could be taken for one of the special ones such as
// kVersionCode.
Bytes handlerSeed(transaction_code_t code, uint8_t binder, uint8_t answer, const Bytes& args) {
  FUZZ_EXPECT(code >= 1 && code <= kFirstSpecialCode);
  return concat({{static_cast<uint8_t>(code - 1), binder, answer}, args});
}

// Tells interface parameters from the rest: records, strings, numbers and arrays all give
// kNoBinder. A new interface type needs a line both here and in readOpFor.
BinderKind binderKindOf(const std::string& type) {
  if (type == "IZtChipSrvSat") return kChipServiceBinder;
  if (type == "IZtChipSrvSatCallback") return kServiceCallbackBinder;
  if (type == "IBdChipSrvSatCallback") return kBdCallbackBinder;
  return kNoBinder;
}

// Every method through a proxy: one handler seed per method, one more with the interface argument
// set where there is one, the same arguments as a parcel_read_fuzzer seed, and the call as the
// recorder writes it.
template <class I, class Proxy, class Recording>
void methodSeeds(const char* target, const char* interfaceName,
                 const std::vector<CallRow<I>>& rows) {
  // The proxy is built by hand around the local binder. The generated fromBinder would hand back
  // the local object itself, and its calls would be plain virtual calls with no parcel to capture.
  auto served = ::ndk::SharedRefBase::make<Recording>();
  auto proxy = ::ndk::SharedRefBase::make<Proxy>(served->asBinder());
  // The length of what stands before the arguments in a request. It depends on the interface and
  // not on the method, so it is worked out once for all rows.
  const size_t tokenSize = tokenBytes(served->asBinder().get()).size();
  for (const auto& row : rows) {
    Results results;
    // One per row, so that its list starts empty and is gone before the next row registers its
    // own.
    Capture capture;
    FUZZ_EXPECT(row.invoke(*proxy, &results).isOk());
    const Captured seen = capture.takeOne();
    // Cuts the token off the front: with a token of 80 bytes and a request of 84, the last 4 are
    // the arguments. The handler seeds carry arguments alone.
    const Bytes args(seen.request.begin() + static_cast<std::ptrdiff_t>(tokenSize),
                     seen.request.end());
    const auto& method = definition(interfaceName, row.name);
    // Ties the two sources together: the code the proxy really sent must be the one the method
    // table lists under that name. Otherwise the parameter types used below could belong to
    // another method.
    FUZZ_EXPECT(method.code == seen.code);
    // The method is called a second time, now with the recorder on. The observer is still
    // registered and notes this request too, but takeOne has already run, so the extra entry is
    // simply dropped with `capture`.
    writeSeed("recording_decode_fuzzer", std::string(interfaceName) + "." + row.name,
              recordingOf([&] { FUZZ_EXPECT(row.invoke(*proxy, &results).isOk()); }));
    writeSeed(target, row.name, handlerSeed(seen.code, kNoBinder, kAnswerOk, args));
    // A one-way call returns no reply that could carry a service-specific error, so a refused
    // variant makes sense only for two-way methods.
    if (!method.oneway) {
      writeSeed(target, std::string(row.name) + ".refused",
                handlerSeed(seen.code, kNoBinder, kAnswerServiceSpecific, args));
    }

    // One op per parameter in declaration order, so that the fuzzer reads the argument bytes in
    // the sequence in which the proxy wrote them.
    std::vector<uint8_t> ops;
    uint8_t binder = kNoBinder;
    for (const std::string& type : words(method.parameters)) {
      // An interface parameter both sets the binder and adds its read op below. There is room for
      // one selector, so with two such parameters the last one would win.
      if (BinderKind kind = binderKindOf(type); kind != kNoBinder) {
        binder = binderSelector(kind, 0);
      }
      ops.push_back(readOpFor(type));
    }
    // The interface name goes into the seed's name because the three interfaces share this target.
    // The handler targets are separate for each interface and use the bare method name.
    writeSeed("parcel_read_fuzzer", std::string(interfaceName) + "." + row.name,
              parcelReadSeed(ops, kNoBinder, args));
    if (binder != kNoBinder) {
      // The binder's tag and index, which the harness writes over these eight bytes.
      writeSeed(target, std::string(row.name) + ".binder",
                handlerSeed(seen.code, binder, kAnswerOk, Bytes(8, 0)));
      writeSeed("parcel_read_fuzzer", std::string(interfaceName) + "." + row.name + ".binder",
                parcelReadSeed(ops, binder, Bytes(8, 0)));
    }
  }
  // These calls take no arguments. Their selectors are written directly and not through
  // handlerSeed, which would subtract one and refuse values past the method range.
  const Bytes none;
  writeSeed(target, "getInterfaceVersion", concat({{kVersionCode, 0, 0}, none}));
  writeSeed(target, "getInterfaceHash", concat({{kHashCode, 0, 0}, none}));
  writeSeed(target, "unknown.zero", concat({{kZeroCode, 0, 0}, none}));
  writeSeed(target, "unknown.pastLast", concat({{kPastLastMethodCode, 0, 0}, none}));
  // Longer than its neighbours: four more bytes follow the selector, which makes 7 bytes in place
  // of 3.
  writeSeed(target, "unknown.raw", concat({{kRawCode, 0x01, 0x02, 0x00, 0x00, 0, 0}, none}));
  // The token brought by the arguments themselves.
  const Bytes token = tokenBytes(served->asBinder().get());
  // The two methods every interface has, and a request without a token, which fails.
  writeSeed("recording_decode_fuzzer", std::string(interfaceName) + ".meta", recordingOf([&] {
              int32_t version = 0;
              std::string hash;
              FUZZ_EXPECT(proxy->getInterfaceVersion(&version).isOk());
              FUZZ_EXPECT(proxy->getInterfaceHash(&hash).isOk());
              // A fresh parcel, not one from AIBinder_prepareTransaction, so no token stands at
              // its front. The transaction takes the request over through the pointer, which is
              // why it is not deleted here.
              AParcel* in = AParcel_create();
              AParcel* out = nullptr;
              // Code 1 lies in the method range, so the refusal comes from the missing token and
              // not from an unknown code. The recording then also holds a transaction that ended
              // in an error status.
              FUZZ_EXPECT(AIBinder_transact(served->asBinder().get(), 1, &in, &out, 0) ==
                          STATUS_BAD_TYPE);
              // A request that carries a binder.
              if constexpr (std::is_same_v<I, IZtChipSrvSat>) {
                // Compiled for this one interface only; for the others the branch is discarded, so
                // their proxies need no setCallback.
                auto callback = ::ndk::SharedRefBase::make<RecordingZtChipSrvSatCallback>();
                FUZZ_EXPECT(proxy->setCallback(callback).isOk());
              }
            }));
  writeSeed(target, "withToken.getInterfaceHash",
            concat({{kHashCode, 0, kAnswerWithoutToken}, token}));
}

template <class Record>
Bytes recordBytes(const Record& record) {
  ::ndk::ScopedAParcel parcel(AParcel_create());
  // Writes the record alone into an empty parcel, with nothing in front. The bytes are copied
  // before the parcel is freed on return.
  FUZZ_EXPECT(record.writeToParcel(parcel.get()) == STATUS_OK);
  return parcelBytes(parcel.get());
}

void recordSeeds() {
  const char* target = "record_fuzzer";
  // Must hold at least three calls, as indexes 0 to 2 are used below.
  const auto calls = sampleCalls();
  // The first byte names the type to read and the rest is what writeToParcel made. Nothing ties
  // the two together, which the last two seeds use by putting one type's bytes behind another
  // type's selector.
  writeSeed(target, "SatCall", concat({{kSatCall}, recordBytes(calls[1])}));
  // Three records back to back with no count before them; the reader has to find the start of the
  // next from the end of the last.
  writeSeed(
      target, "SatCall.three",
      concat({{kSatCall}, recordBytes(calls[0]), recordBytes(calls[1]), recordBytes(calls[2])}));
  writeSeed(target, "SatCellIdentity",
            concat({{kSatCellIdentity}, recordBytes(sampleRegState().cellIdentity)}));
  writeSeed(target, "SatLastCallFailCauseInfo",
            concat({{kSatLastCallFailCauseInfo}, recordBytes(SatLastCallFailCauseInfo{-1, 17})}));
  writeSeed(target, "SatRegStateResult",
            concat({{kSatRegStateResult}, recordBytes(sampleRegState())}));
  writeSeed(target, "SatResponseInfo",
            concat({{kSatResponseInfo}, recordBytes(sampleResponseInfo())}));
  writeSeed(target, "SatSendSmsResult",
            concat({{kSatSendSmsResult}, recordBytes(SatSendSmsResult{9, -9})}));
  // A block from a writer with more fields, and one from a writer with fewer.
  writeSeed(target, "SatSendSmsResult.longer",
            concat({{kSatSendSmsResult}, recordBytes(calls[0])}));
  writeSeed(target, "SatCall.shorter", concat({{kSatCall}, recordBytes(SatSendSmsResult{9, -9})}));
}

// Replies as a handler writes them, read the way a proxy reads them.
void replySeeds() {
  const char* target = "parcel_read_fuzzer";
  // One row per reply. resultOp decides both what is written after the status and which op is
  // added to read it, so the two cannot drift apart.
  struct Reply {
    const char* name;
    ::ndk::ScopedAStatus status;
    uint8_t resultOp;  // kReadOps: none
  };
  Reply replies[] = {
      {"reply.ok.String", ::ndk::ScopedAStatus::ok(), kReadString},
      {"reply.ok.int32", ::ndk::ScopedAStatus::ok(), kReadInt32},
      {"reply.serviceError",
       ::ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(-3, "refused"), kReadOps},
      {"reply.exception", ::ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT), kReadOps},
  };
  // For reply.ok.int32 the seed is 2, kReadStatusHeader, kReadInt32, kNoBinder and then the
  // parcel. The two failing replies have the status header as their single op, because no result
  // follows a failed status.
  for (const Reply& reply : replies) {
    ::ndk::ScopedAParcel parcel(AParcel_create());
    FUZZ_EXPECT(AParcel_writeStatusHeader(parcel.get(), reply.status.get()) == STATUS_OK);
    std::vector<uint8_t> ops{kReadStatusHeader};
    if (reply.resultOp == kReadString) {
      // The length is in bytes of UTF-8, not in characters, so size() is right for multi-byte text
      // as well.
      FUZZ_EXPECT(AParcel_writeString(parcel.get(), kMultiByte.data(),
                                      static_cast<int32_t>(kMultiByte.size())) == STATUS_OK);
      ops.push_back(kReadString);
    } else if (reply.resultOp == kReadInt32) {
      FUZZ_EXPECT(AParcel_writeInt32(parcel.get(), 2) == STATUS_OK);
      ops.push_back(kReadInt32);
    }
    writeSeed(target, reply.name, parcelReadSeed(ops, kNoBinder, parcelBytes(parcel.get())));
  }
}

// `result` is the type name from the method table. A value is written only after an ok status and
// only for "String" and "int32"; in other cases the reply is just the status header. A two-way
// method with a new result type needs a branch here, or its ok reply would lack the value.
Bytes replyBytes(const ::ndk::ScopedAStatus& status, const std::string& result) {
  ::ndk::ScopedAParcel parcel(AParcel_create());
  FUZZ_EXPECT(AParcel_writeStatusHeader(parcel.get(), status.get()) == STATUS_OK);
  if (status.isOk() && result == "String") {
    FUZZ_EXPECT(AParcel_writeString(parcel.get(), kMultiByte.data(),
                                    static_cast<int32_t>(kMultiByte.size())) == STATUS_OK);
  } else if (status.isOk() && result == "int32") {
    FUZZ_EXPECT(AParcel_writeInt32(parcel.get(), 2) == STATUS_OK);
  }
  return parcelBytes(parcel.get());
}

// For each interface: every two-way method answered ok and refused, one one-way method, the meta
// calls answered, and a failed transaction.
template <class I>
void proxyReplySeeds(uint8_t interfaceIndex, const char* interfaceName,
                     const std::vector<CallRow<I>>& rows) {
  // Layout: interface index, method index, a byte that is 0 when a reply follows, then the reply
  // parcel. The method index is the position in `rows` and not the transaction code, so reordering
  // the rows changes what an existing seed means.
  const char* target = "proxy_reply_fuzzer";
  const auto index = [](size_t i) { return static_cast<uint8_t>(i); };
  bool oneOneway = false;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& method = definition(interfaceName, rows[i].name);
    const std::string name = std::string(interfaceName) + "." + rows[i].name;
    if (method.oneway) {
      // Just the first one-way method gets a seed: no reply is read for such a call, so further
      // ones would differ in the index byte alone.
      if (oneOneway) continue;
      oneOneway = true;
      writeSeed(target, name, {interfaceIndex, index(i), 0});
      continue;
    }
    writeSeed(target, name,
              concat({{interfaceIndex, index(i), 0},
                      replyBytes(::ndk::ScopedAStatus::ok(), method.result)}));
    writeSeed(
        target, name + ".refused",
        concat({{interfaceIndex, index(i), 0},
                replyBytes(::ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(-3, "refused"),
                           method.result)}));
  }
  const std::string prefix = std::string(interfaceName) + ".";
  // The meta calls are numbered after the last row: with 20 rows, indexes 0 to 19 are methods, 20
  // is getInterfaceVersion and 21 getInterfaceHash.
  writeSeed(target, prefix + "getInterfaceVersion",
            concat({{interfaceIndex, index(rows.size()), 0},
                    replyBytes(::ndk::ScopedAStatus::ok(), "int32")}));
  writeSeed(target, prefix + "getInterfaceHash",
            concat({{interfaceIndex, index(rows.size() + 1), 0},
                    replyBytes(::ndk::ScopedAStatus::ok(), "String")}));
  // The third byte is a failure here and no parcel follows, so the proxy meets a transaction that
  // failed and not a reply that carries an error.
  writeSeed(target, prefix + "getInterfaceVersion.unknown",
            {interfaceIndex, index(rows.size()), proxy_replies::kFirstFailure});
}

// Frames of each kind as a session sends them; the first byte sizes the fuzzer's reader buffer.
void frameSeeds() {
  namespace tr = ::binder_host::transport;
  const char* target = "frame_decoder_fuzzer";
  auto frame = [](const tr::FrameHeader& h, const Bytes& data = {},
                  const std::vector<tr::WireObject>& objects = {}) {
    // encodeFrame gets bare pointers, so it can learn the lengths from the header alone. The sizes
    // and object counts given to the header functions below must match the vectors passed here, or
    // it would read past them.
    return tr::encodeFrame(h, data.data(), objects.data());
  };

  auto service = ::ndk::SharedRefBase::make<RecordingZtChipSrvSat>();
  auto callback = ::ndk::SharedRefBase::make<RecordingZtChipSrvSatCallback>();
  ::ndk::ScopedAParcel request;
  FUZZ_EXPECT(AIBinder_prepareTransaction(service->asBinder().get(), request.getR()) == STATUS_OK);
  // Must be taken after the token is in and before the binder is written: the parcel's size at
  // this moment is the offset at which the binder will stand, and the frame's object entry has to
  // point there.
  const auto tagOffset = static_cast<uint32_t>(AParcel_getDataSize(request.get()));
  FUZZ_EXPECT(AParcel_writeStrongBinder(request.get(), callback->asBinder().get()) == STATUS_OK);
  ::ndk::ScopedAParcel okReply(AParcel_create());
  FUZZ_EXPECT(AParcel_writeStatusHeader(okReply.get(), ::ndk::ScopedAStatus::ok().get()) ==
              STATUS_OK);
  const tr::WireRelease releases[] = {{7, 2, 1}, {9, 1, 0}};

  const Bytes hello = frame(tr::helloHeader(true), {}, {{0, tr::kSenderObject, 1}});
  const Bytes requestBytes = parcelBytes(request.get());
  // The header announces requestBytes.size() bytes and 1 object, matching the two arguments that
  // follow it.
  const Bytes transaction =
      frame(tr::transactionHeader(1, 15, 0x10000000, requestBytes.size(), 1, false), requestBytes,
            {{tagOffset, tr::kSenderObject, 7}});
  const Bytes okBytes = parcelBytes(okReply.get());
  const Bytes reply = frame(tr::replyHeader(0, okBytes.size(), 0), okBytes);
  // A failed reply consists of its header alone: a status, no data and no objects.
  const Bytes failed = frame(tr::replyHeader(STATUS_UNKNOWN_TRANSACTION, 0, 0));
  const Bytes release = tr::encodeRelease({releases[0], releases[1]});
  const Bytes channel = frame(tr::channelHeader());
  const Bytes onewayDone = frame(tr::onewayDoneHeader(4096));

  writeSeed(target, "hello", concat({{4}, hello}));
  writeSeed(target, "transaction", concat({{4}, transaction}));
  writeSeed(target, "reply", concat({{4}, reply}));
  writeSeed(target, "reply.failed", concat({{4}, failed}));
  writeSeed(target, "release", concat({{4}, release}));
  writeSeed(target, "channel", concat({{4}, channel}));
  writeSeed(target, "oneway-done", concat({{4}, onewayDone}));
  // Seven frames back to back in one input, so the decoder must find where one ends and the next
  // begins. The larger first byte gives it another buffer size than the single-frame seeds.
  writeSeed(target, "session",
            concat({{12}, hello, channel, transaction, reply, failed, release, onewayDone}));
}

// Step lists of object_table_fuzzer: sends, returns crossing releases, handles both ways, lies.
void objectTableSeeds() {
  namespace ot = ::ztchip_fuzz::object_table;
  const char* target = "object_table_fuzzer";
  // A step is an op byte and an argument byte, so this list is three steps: two sends and one
  // release, all with argument 0.
  writeSeed(target, "send-release", {ot::kStepSend, 0, ot::kStepSend, 0, ot::kStepRelease, 0});
  // The order is the point: the release falls between sending the object back and the return's
  // arrival, and the object is sent once more in between. The argument is the same throughout, so
  // that the steps meet.
  writeSeed(target, "return-crosses-release",
            {ot::kStepSend, 1, ot::kStepSendBack, 1, ot::kStepRelease, 1, ot::kStepSend, 1,
             ot::kStepReturnArrives, 1, ot::kStepRelease, 1});
  writeSeed(target, "handles",
            {ot::kStepPeerSends, 2, ot::kStepPeerSends, 2, ot::kStepReturnHandle, 2,
             ot::kStepDropHandle, 2, ot::kStepPeerSends, 2, ot::kStepDropHandle, 2});
  // kStepLie takes two bytes after the op where the others take one; the second picks the lie. The
  // steps before it are the same in the four seeds, so these differ in their last byte only.
  for (uint8_t lie = 0; lie < 4; ++lie) {
    writeSeed(target, "lie-" + std::to_string(lie),
              {ot::kStepSend, 3, ot::kStepSendBack, 3, ot::kStepRelease, 3, ot::kStepReturnArrives,
               3, ot::kStepLie, 3, lie});
  }
}

// Scripts of the session fuzzers: honest sessions that reach every method and answer, and one
// of each kind of hostile step. Target 0 is the runtime's root; the code choices are the probe's.
void sessionSeeds() {
  namespace ss = ::ztchip_fuzz::session;
  namespace tr = ::binder_host::transport;
  using ss::ScriptWriter;
  const Bytes text = {'h', 'e', 'l', 'l', 'o'};
  const char* server = "session_server_fuzzer";
  // Takes the script by reference and reads its bytes at once, so a whole chain on a temporary
  // writer can be passed: the temporary lives until the end of the full expression.
  auto seed = [](const char* target, const std::string& name, const ScriptWriter& script) {
    writeSeed(target, name, script.bytes());
  };

  // Runs up to kHelloKinds, so a new kind gets its seed without a change here, as long as the
  // values stay contiguous from 0.
  for (uint8_t hello = 0; hello < ss::kHelloKinds; ++hello) {
    ScriptWriter script(static_cast<ss::HelloKind>(hello));
    script.openChannel().call(0, 0, ss::kCodeEcho, ss::kNoObject, text);
    seed(server, "hello-" + std::to_string(hello), script);
  }
  seed(server, "on-path",
       ScriptWriter(ss::kHelloPlain, ss::kUnixPath)
           .openChannel()
           .call(0, 0, ss::kCodeEcho, ss::kNoObject, text)
           .oneway(0, ss::kCodeEcho, ss::kNoObject, text));
  seed(server, "echo",
       ScriptWriter(ss::kHelloWithCredentials)
           .openChannel()
           .call(0, 0, ss::kCodeEcho, ss::kOwnObject, text)
           .call(0, 0, ss::kCodeEcho, ss::kTheirObject, text));
  // The order matters: the binder is asked for first, then called as target 1, next to the root at
  // 0, and released last. Released earlier, the call would have no target left.
  seed(server, "give-and-release",
       ScriptWriter(ss::kHelloPlain)
           .openChannel()
           .call(0, 0, ss::kCodeGiveBinder, ss::kNoObject, {})
           .call(0, 1, ss::kCodeEcho, ss::kNoObject, text)
           .release(1, ss::kReleaseExact));
  // The calls with kCodeCallBack and kCodePingBack are each followed at once by the answer to the
  // call they provoke, without which they would stay open. kCodeCallBackOneway provokes a one-way
  // call and so gets no answer.
  seed(server, "calls-back",
       ScriptWriter(ss::kHelloPlain)
           .openChannel()
           .openChannel()
           .call(0, 0, ss::kCodeKeep, ss::kOwnObject, {})
           .call(1, 0, ss::kCodeCallBack, ss::kOwnObject, {})
           .answer(ss::kAnswerEcho)
           .call(0, 0, ss::kCodePingBack, ss::kOwnObject, {})
           .answer(ss::kAnswerEcho)
           .oneway(0, ss::kCodeCallBackOneway, ss::kOwnObject, {})
           .oneway(0, ss::kCodeEcho, ss::kNoObject, text)
           .call(0, 0, ss::kCodeEcho, ss::kNoObject, text)
           .onewayDone(ss::kCreditExact));
  // kAnswerNested takes two more bytes and data: before answering, the peer makes a call of its
  // own. The last answer then settles the call that was left open.
  seed(server, "oneway-calls-two-way",
       ScriptWriter(ss::kHelloPlain)
           .openChannel()
           .oneway(0, ss::kCodeCallBack, ss::kOwnObject, {})
           .call(0, 0, ss::kCodeEcho, ss::kNoObject, text)
           .answer(ss::kAnswerNested)
           .byte(0)
           .byte(0)
           .data(text)
           .answer(ss::kAnswerEcho));
  seed(server, "transport-codes",
       ScriptWriter(ss::kHelloPlain)
           .openChannel()
           .call(0, 0, ss::kCodePing, ss::kNoObject, {})
           .call(0, 0, ss::kCodeDump, ss::kNoObject, text)
           .call(0, 0, ss::kCodeDescriptor, ss::kNoObject, {}));
  seed(server, "hostile-offers",
       ScriptWriter(ss::kHelloPlain)
           .openChannel(ss::kOfferNoFd)
           .openChannel(ss::kOfferPipe)
           .openChannel(ss::kOfferTwoSockets));
  seed(server, "hostile-releases",
       ScriptWriter(ss::kHelloPlain)
           .release(0, ss::kReleaseTooMany)
           .release(0, ss::kReleaseZero)
           .release(0, ss::kReleaseUnknownId)
           .onewayDone(ss::kCreditTooMuch));
  seed(server, "hostile-objects",
       ScriptWriter(ss::kHelloPlain)
           .openChannel()
           .call(0, 0, ss::kCodeEcho, ss::kForgedObject, text)
           .call(0, 0, ss::kCodeKeep, ss::kBadOffset, {}));
  // `object` and `slot` are named because frame takes them by pointer. The header claims sizeof
  // slot, 8 bytes, and one object, whose offset 0 is the start of slot.
  const tr::WireObject object{0, tr::kSenderObject, 9};
  const int32_t slot[2] = {1, 0};
  // No call has been made when the first frame goes out, so it is a reply that nobody waits for.
  seed(server, "hostile-frames",
       ScriptWriter(ss::kHelloPlain)
           .openChannel()
           .frame(0, tr::replyHeader(0, 0, 0))
           .frame(ss::kOnPrimary, tr::transactionHeader(1, 1, 0, sizeof slot, 1, false), slot,
                  &object)
           .garbage(ss::kOnPrimary, text));
  // Spelled out byte by byte, because the fields of a raw frame come from the script and not from
  // one of the header functions. The order of these bytes must match the way the fuzzer reads
  // them.
  seed(server, "raw-frame",
       ScriptWriter(ss::kHelloPlain)
           .byte(ss::kOpRawFrame)
           .byte(ss::kOnPrimary)
           .byte(tr::kChannel)
           .byte(2)
           .u32(0)
           .u32(0)
           .byte(0)
           .data({}));

  const char* client = "session_client_fuzzer";
  // The roles turn round here: the client is under test and the script plays its peer, so a
  // two-way client step is followed by the answer it waits for. clientOneway gets none; the
  // onewayDone at the end returns its credit.
  seed(client, "transact-echo",
       ScriptWriter(ss::kHelloWithRoot)
           .transact(0, 0, 1, text)
           .answer(ss::kAnswerEcho)
           .clientOneway(0, 0, 0, text)
           .client(ss::kClientPing)
           .answer(ss::kAnswerEcho)
           .onewayDone(ss::kCreditExact));
  seed(client, "connect",
       ScriptWriter(ss::kHelloWithRoot, ss::kUnixPath)
           .transact(0, 0, 1, text)
           .answer(ss::kAnswerEcho)
           .client(ss::kClientAssociate)
           .answer(ss::kAnswerDescriptor));
  // The same path as in "connect", but with a hello that brings no root, so the ping has no remote
  // root to go to.
  seed(client, "connect-without-root",
       ScriptWriter(ss::kHelloPlain, ss::kUnixPath).client(ss::kClientPing));
  seed(client, "associate",
       ScriptWriter(ss::kHelloWithRootAndCredentials)
           .client(ss::kClientAssociate)
           .answer(ss::kAnswerDescriptor)
           .client(ss::kClientLinkToDeath));
  // A kAnswerBinder is followed by a byte for the kind of object, and with kTheirObject by one
  // more that picks which. The binder received first is number 1, after the root at 0, and the
  // steps up to its drop use that number.
  seed(client, "binders",
       ScriptWriter(ss::kHelloWithRoot)
           .transact(0, 0, 3, {})
           .answer(ss::kAnswerBinder)
           .byte(ss::kOwnObject)
           .client(ss::kClientLinkToDeath, 1)
           .client(ss::kClientPing, 1)
           .answer(ss::kAnswerEcho)
           .client(ss::kClientDrop, 1)
           .transact(0, 0, 1, {})
           .answer(ss::kAnswerBinder)
           .byte(ss::kTheirObject)
           .byte(0));
  seed(client, "nested",
       ScriptWriter(ss::kHelloWithRoot)
           .transact(0, 0, 0, text)
           .answer(ss::kAnswerNested)
           .byte(0)
           .byte(0)
           .data(text)
           .answer(ss::kAnswerEcho));
  // Three answers for three calls: one for the call back made by the two-way call, and two at the
  // end for the call back of the one-way call and the ping, which may be open together.
  seed(client, "server-calls",
       ScriptWriter(ss::kHelloWithRoot)
           .openChannel()
           .call(0, 0, ss::kCodeEcho, ss::kNoObject, text)
           .call(0, 0, ss::kCodeCallBack, ss::kOwnObject, {})
           .answer(ss::kAnswerEcho)
           .oneway(0, ss::kCodeCallBack, ss::kOwnObject, {})
           .client(ss::kClientPing)
           .answer(ss::kAnswerEcho)
           .answer(ss::kAnswerEcho));
  // The client calls one of its own binders (no call reaches the peer) while a one-way handler
  // of the client's calls back into the peer, which answers that with an echo.
  seed(client, "own-binder-during-call-back",
       ScriptWriter(ss::kHelloWithRoot)
           .transact(0, 0, 0, {})
           .answer(ss::kAnswerBinder)
           .byte(ss::kTheirObject)
           .byte(0)
           .oneway(0, ss::kCodeCallBack, ss::kOwnObject, {})
           .transact(1, 0, 0, {})
           .answer(ss::kAnswerEcho));
  seed(client, "dump-disconnect",
       ScriptWriter(ss::kHelloWithRoot)
           .client(ss::kClientDump, 0, 2)
           .answer(ss::kAnswerEcho)
           .client(ss::kClientDisconnect));
  // Begins at kAnswerStatus, so kinds with a lower value get no seed from this loop. A ping with
  // an echo closes each script, so the session is used again after the odd answer.
  for (uint8_t answer = ss::kAnswerStatus; answer < ss::kAnswerKinds; ++answer) {
    seed(client, "answer-" + std::to_string(answer),
         ScriptWriter(ss::kHelloWithRoot)
             .transact(0, 0, 0, text)
             .answer(static_cast<ss::AnswerKind>(answer))
             .data(text)
             .client(ss::kClientPing)
             .answer(ss::kAnswerEcho));
  }
  for (uint8_t hello = 0; hello < ss::kHelloKinds; ++hello) {
    seed(client, "hello-" + std::to_string(hello),
         ScriptWriter(static_cast<ss::HelloKind>(hello)).client(ss::kClientPing));
  }
}

// Scripts of session_tcp_fuzzer: an honest session with channels both ways, each start, and joins
// with every kind of token, before and after the session they name ends.
void tcpSessionSeeds() {
  namespace ss = ::ztchip_fuzz::session;
  using ss::TcpScriptWriter;
  const Bytes text = {'h', 'e', 'l', 'l', 'o'};
  const char* tcp = "session_tcp_fuzzer";
  auto seed = [tcp](const std::string& name, const TcpScriptWriter& script) {
    writeSeed(tcp, name, script.bytes());
  };
  // One seed for each start, from 0 up to kTcpStarts, with the same short exchange behind it so
  // that they differ in the start alone.
  for (uint8_t start = 0; start < ss::kTcpStarts; ++start) {
    seed("start-" + std::to_string(start), TcpScriptWriter(static_cast<ss::TcpStart>(start))
                                               .openChannel()
                                               .call(0, ss::kTcpCodeEcho, text));
  }
  // The two bytes after the call answer in turn what it sets off: first the request for a channel,
  // met by a join, then the call that arrives on that channel.
  seed("calls-back", TcpScriptWriter(ss::kStartHelloWithRoot)
                         .openChannel()
                         .call(0, ss::kTcpCodeCallBack, {})
                         .byte(ss::kRequestJoin)
                         .byte(ss::kTcpAnswerEcho)
                         .oneway(ss::kTcpCodeCallBackOneway, {})
                         .oneway(ss::kTcpCodeEcho, text)
                         .call(0, ss::kTcpCodePing, {})
                         .call(0, ss::kTcpCodeEcho, text));
  seed("request-refused", TcpScriptWriter(ss::kStartHello)
                              .openChannel()
                              .call(0, ss::kTcpCodeCallBack, {})
                              .byte(ss::kRequestWrongJoin)
                              .serverChannel(ss::kTokenRight)
                              .call(0, ss::kTcpCodeEcho, text));
  // The request is ignored at first and the script joins later by itself with the right token, so
  // the waiting call back still gets its channel and then its echo.
  seed("request-ignored", TcpScriptWriter(ss::kStartHello)
                              .openChannel()
                              .oneway(ss::kTcpCodeCallBack, {})
                              .call(0, ss::kTcpCodeEcho, text)
                              .byte(ss::kRequestIgnore)
                              .serverChannel(ss::kTokenRight)
                              .byte(ss::kTcpAnswerEcho));
  // One script for all tokens, offered in both directions. The writer has a name because the loop
  // adds to it step by step; the call at the end uses the session after the joins.
  TcpScriptWriter tokens(ss::kStartHello);
  for (uint8_t token = 0; token < ss::kTokenChoices; ++token) {
    tokens.openChannel(static_cast<ss::TokenChoice>(token))
        .serverChannel(static_cast<ss::TokenChoice>(token));
  }
  seed("tokens", tokens.call(0, ss::kTcpCodeEcho, text));
  // kTokenEnded needs a session that is over, so the restart has to come before the two joins that
  // use it. The last channel and call belong to the new session.
  seed("after-the-end", TcpScriptWriter(ss::kStartHello)
                            .openChannel()
                            .call(0, ss::kTcpCodeEcho, text)
                            .restart(ss::kStartHello)
                            .openChannel(ss::kTokenEnded)
                            .serverChannel(ss::kTokenEnded)
                            .openChannel()
                            .call(0, ss::kTcpCodeEcho, text));
  // Sessions that linger on a call back whose channel their gone client never opened, until the
  // address holds its share and the server refuses the next one.
  TcpScriptWriter lingering(ss::kStartHello);
  // Twice the limit, so that the script keeps starting sessions well after the share is full. Were
  // the limit 8, 16 sessions would be left behind by a restart.
  for (int i = 0; i < 2 * ABINDER_HOST_MAX_SESSIONS_PER_UID; ++i) {
    lingering.openChannel()
        .oneway(ss::kTcpCodeCallBack, {})
        .call(0, ss::kTcpCodeCallBack, {})
        .byte(ss::kRequestIgnore)
        .restart(ss::kStartHello);
  }
  seed("share-of-sessions", lingering);
  // The two kJoinClientCalls joins differ in one argument, 16 and then 15, and the fourth uses the
  // value after kJoinServerCalls. The closing call goes to the session the script began with.
  seed("raw-joins",
       TcpScriptWriter(ss::kStartHello)
           .rawJoin(::binder_host::transport::kJoinNewSession, 0, ss::kTokenRight)
           .rawJoin(::binder_host::transport::kJoinClientCalls, 16, ss::kTokenRight)
           .rawJoin(::binder_host::transport::kJoinClientCalls, 15, ss::kTokenRight)
           .rawJoin(::binder_host::transport::kJoinServerCalls + 1, 16, ss::kTokenRight)
           .call(0, ss::kTcpCodeEcho, text));
  // The garbage on the channel comes first and a new channel is opened after it. The garbage on
  // the primary connection comes last, since no later step needs the session.
  seed("garbage", TcpScriptWriter(ss::kStartHello)
                      .openChannel()
                      .garbage(0, text)
                      .openChannel()
                      .garbage(ss::kTcpOnPrimary, text));
}

// Scripts of session_tcp_client_fuzzer: each greeting of the server's, an honest session with calls
// both ways, and the ways a server lies, closes and falls silent.
void tcpClientSessionSeeds() {
  namespace ss = ::ztchip_fuzz::session;
  using ss::TcpClientScriptWriter;
  const Bytes text = {'h', 'e', 'l', 'l', 'o'};
  const char* target = "session_tcp_client_fuzzer";
  auto seed = [target](const std::string& name, const TcpClientScriptWriter& script) {
    writeSeed(target, name, script.bytes());
  };
  // The client's first call opens its first connection: the server meets it, then answers.
  auto firstCall = [&text](TcpClientScriptWriter& script, uint8_t arg) -> TcpClientScriptWriter& {
    // Hands back the writer it was given, so callers can go on with the chain. The writer must be
    // a named variable, because a temporary does not bind to the non-const reference.
    return script.transact(0, 0, arg, text).accept(ss::kAcceptServe).answer(ss::kAnswerEcho);
  };
  for (uint8_t hello = 0; hello < ss::kServerHellos; ++hello) {
    TcpClientScriptWriter script(static_cast<ss::ServerHello>(hello));
    seed("hello-" + std::to_string(hello), firstCall(script, 0));
  }
  TcpClientScriptWriter calls(ss::kServerHelloRoot);
  // The accept inside firstCall is the only one: later calls go out on the connection it met. The
  // binder answered midway becomes target 1 and is called, linked and dropped in that order; the
  // last call goes to target 0 again.
  firstCall(calls, 0)
      .client(ss::kClientPing)
      .answer(ss::kAnswerEcho)
      .client(ss::kClientAssociate)
      .answer(ss::kAnswerDescriptor)
      .clientOneway(0, 1, 0, text)
      .transact(0, 2, 1, text)
      .answer(ss::kAnswerEcho)
      .transact(0, 3, 3, text)
      .answer(ss::kAnswerEcho)
      .transact(0, 4, 0, text)
      .answer(ss::kAnswerBinder)
      .byte(ss::kOwnObject)
      .transact(1, 0, 0, text)
      .answer(ss::kAnswerEcho)
      .client(ss::kClientLinkToDeath, 1)
      .client(ss::kClientDump)
      .client(ss::kClientDrop, 1)
      .onewayDone(ss::kCreditExact)
      .release(0, ss::kReleaseExact)
      .keepalive(0)
      .keepalive(1)
      .transact(0, 0, 0, text)
      .answer(ss::kAnswerEcho);
  seed("calls", calls);
  TcpClientScriptWriter serverCalls(ss::kServerHelloRoot);
  // Two connections are accepted: the client's own in firstCall, and after channelRequest the one
  // on which the server's calls run. Target 1 exists from kCodeGiveBinder on, so its call and
  // release come later.
  firstCall(serverCalls, 1)
      .channelRequest()
      .call(0, 0, ss::kCodeEcho, ss::kNoObject, text)
      .accept(ss::kAcceptServe)
      .call(0, 0, ss::kCodeCallBack, ss::kOwnObject, {})
      .answer(ss::kAnswerEcho)
      .call(0, 0, ss::kCodeCallBackOneway, ss::kOwnObject, {})
      .call(0, 0, ss::kCodePingBack, ss::kOwnObject, {})
      .answer(ss::kAnswerEcho)
      .call(0, 0, ss::kCodeGiveBinder, ss::kOwnObject, {})
      .call(0, 1, ss::kCodeEcho, ss::kNoObject, text)
      .call(0, 0, ss::kCodeDescriptor, ss::kNoObject, {})
      .call(0, 0, ss::kCodePing, ss::kNoObject, {})
      .oneway(0, ss::kCodeEcho, ss::kNoObject, text)
      .release(1, ss::kReleaseExact)
      .transact(0, 0, 0, text)
      .answer(ss::kAnswerEcho);
  seed("server-calls", serverCalls);
  TcpClientScriptWriter nested(ss::kServerHelloRoot);
  // Does not use firstCall, whose answer is a plain echo: here the very first answer has to be the
  // nested one.
  nested.transact(0, 0, 1, text)
      .accept(ss::kAcceptServe)
      .answer(ss::kAnswerNested)
      .byte(0)
      .byte(0)
      .data(text)
      .answer(ss::kAnswerEcho);
  seed("nested", nested);
  TcpClientScriptWriter accepts(ss::kServerHelloRoot);
  // Each of the first three calls has its own accept, as a closed or silent connection serves no
  // call and the next must open another. The last call has none: only the requested channel was
  // closed, so the served connection is still there.
  accepts.transact(0, 0, 0, text)
      .accept(ss::kAcceptClose)
      .transact(0, 0, 0, text)
      .accept(ss::kAcceptSilent)
      .transact(0, 0, 0, text)
      .accept(ss::kAcceptServe)
      .answer(ss::kAnswerEcho)
      .channelRequest()
      .call(0, 0, ss::kCodeEcho, ss::kNoObject, text)
      .accept(ss::kAcceptClose)
      .transact(0, 0, 0, text)
      .answer(ss::kAnswerEcho);
  seed("accepts", accepts);
  TcpClientScriptWriter answers(ss::kServerHelloRoot);
  // Covers the kinds from 0, unlike the loop in sessionSeeds. The kind is also passed as the
  // call's second argument, so the calls differ along with their answers.
  for (uint8_t kind = 0; kind < ss::kAnswerKinds; ++kind) {
    answers.transact(0, kind, 0, text)
        .accept(ss::kAcceptServe)
        .answer(static_cast<ss::AnswerKind>(kind));
    answers.byte(0).data(text);
  }
  seed("answers", answers);
  // The short death detection lets the client notice the silence soon, so the input does not hold
  // up the fuzzer. The last call has no answer, because the server has stalled by then.
  TcpClientScriptWriter silence(ss::kServerHelloRoot, ss::kSetupShortDeathDetection);
  firstCall(silence, 0).keepalive(0).keepalive(1).stall().transact(0, 0, 0, text);
  seed("silence", silence);
  TcpClientScriptWriter closes(ss::kServerHelloRoot);
  // After the channel closes, the next call opens a new one and so needs another accept. After the
  // primary closes, the last two steps have neither accept nor answer, as the session is gone.
  firstCall(closes, 0)
      .closeChannel(0)
      .transact(0, 0, 0, text)
      .accept(ss::kAcceptServe)
      .answer(ss::kAnswerEcho)
      .closePrimary()
      .transact(0, 0, 0, text)
      .client(ss::kClientPing);
  seed("closes", closes);
  TcpClientScriptWriter stopped(ss::kServerHelloRoot);
  // The open channel still serves the ping after listening stops. Once it is closed, the two last
  // calls would need a new connection that nobody accepts, so no accept is written for them.
  firstCall(stopped, 0)
      .stopListening()
      .channelRequest()
      .client(ss::kClientPing)
      .answer(ss::kAnswerEcho)
      .closeChannel(0)
      .transact(0, 0, 0, text)
      .transact(0, 0, 0, text);
  seed("stopped-listening", stopped);
  TcpClientScriptWriter garbage(ss::kServerHelloRoot);
  // Garbage on the channel costs the client that connection, hence the second accept; garbage on
  // the primary comes last, as nothing after it could be served.
  firstCall(garbage, 0)
      .garbage(0, text)
      .transact(0, 0, 0, text)
      .accept(ss::kAcceptServe)
      .answer(ss::kAnswerEcho)
      .garbage(ss::kOnPrimary, text);
  seed("garbage", garbage);
  TcpClientScriptWriter lies(ss::kServerHelloRoot);
  // Releases more than was sent, returns more credit than was used, and sends a keepalive with 2
  // where the other scripts use 0 and 1.
  firstCall(lies, 1).release(0, ss::kReleaseTooMany).onewayDone(ss::kCreditTooMuch).keepalive(2);
  seed("lies", lies);
  TcpClientScriptWriter requests(ss::kServerHelloRoot);
  // The <= makes one request more than the limit: with a limit of 4, five are sent. They stand
  // before the first call in the script.
  for (int i = 0; i <= ABINDER_HOST_MAX_THREADS_PER_SESSION; ++i) requests.channelRequest();
  seed("too-many-requests", firstCall(requests, 0));
  TcpClientScriptWriter disconnect(ss::kServerHelloRoot);
  // The call after the disconnect has no accept or answer: it tests what the client does with a
  // session it has ended itself.
  firstCall(disconnect, 0).client(ss::kClientDisconnect).transact(0, 0, 0, text);
  seed("disconnect", disconnect);
}

}  // namespace
}  // namespace ztchip_fuzz

// Returns 2 for wrong usage, while a failure in a helper exits with 1. The root must be set and
// made first, since the seed functions write below it; among themselves they share no results, so
// their order is free.
int main(int argc, char** argv) {
  using namespace ztchip_fuzz;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
    return 2;
  }
  gRoot = argv[1];
  makeDir(gRoot);
  methodSeeds<IZtChipSrvSat, BpZtChipSrvSat, RecordingZtChipSrvSat>(
      "chip_service_handler_fuzzer", "IZtChipSrvSat", ZtChipSrvSatRows());
  methodSeeds<IZtChipSrvSatCallback, BpZtChipSrvSatCallback, RecordingZtChipSrvSatCallback>(
      "service_callback_handler_fuzzer", "IZtChipSrvSatCallback", ZtChipSrvSatCallbackRows());
  methodSeeds<IBdChipSrvSatCallback, BpBdChipSrvSatCallback, RecordingBdChipSrvSatCallback>(
      "bd_callback_handler_fuzzer", "IBdChipSrvSatCallback", BdChipSrvSatCallbackRows());
  recordSeeds();
  replySeeds();
  // The numbers 0, 1 and 2 become the first byte of the seeds and must agree with the order in
  // which proxy_reply_fuzzer lists the interfaces. The row lists are the ones given to
  // methodSeeds.
  proxyReplySeeds<IZtChipSrvSat>(0, "IZtChipSrvSat", ZtChipSrvSatRows());
  proxyReplySeeds<IZtChipSrvSatCallback>(1, "IZtChipSrvSatCallback", ZtChipSrvSatCallbackRows());
  proxyReplySeeds<IBdChipSrvSatCallback>(2, "IBdChipSrvSatCallback", BdChipSrvSatCallbackRows());
  frameSeeds();
  objectTableSeeds();
  sessionSeeds();
  tcpSessionSeeds();
  tcpClientSessionSeeds();
  return 0;
}
