// Every method of the three interfaces through a proxy over a local binder: the code and flags
// sent, the values delivered, the results returned; and what handlers refuse.
#include <android/binder_stability.h>
#include <gtest/gtest.h>
#include <ztchipsrvsat_method_table.h>

#include <cstring>

#include "recorders.h"
#include "test_support.h"

namespace ztchip_test {
namespace {

// Calls each row once on a recorder directly and once through a proxy over another recorder's
// binder: both recorders must see the same call and the caller the same results.
template <class I, class Proxy, class Rec>
void expectEveryMethodArrivesExactly(const char* interfaceName,
                                     const std::vector<CallRow<I>>& rows) {
  // Ties the rows to the method table: a method added to the definition without a row here fails
  // at once instead of going untested.
  ASSERT_EQ(rows.size(), ztchipsrvsat_definition::methodsOf(interfaceName).size());
  // The direct call on one recorder supplies the expected text and results for the call served
  // through the proxy, so no row has to spell out its expected values.
  auto direct = ::ndk::SharedRefBase::make<Rec>();
  auto served = ::ndk::SharedRefBase::make<Rec>();
  auto proxy = ::ndk::SharedRefBase::make<Proxy>(served->asBinder());
  TransactionLog log;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto* definition = ztchipsrvsat_definition::findMethod(interfaceName, row.name);
    ASSERT_NE(definition, nullptr);
    // Both recorders are reused for all rows, so they are emptied before each one to let the count
    // of one call below hold.
    direct->clear();
    served->clear();
    Results directResults, proxyResults;
    EXPECT_TRUE(row.invoke(*direct, &directResults).isOk());
    ::ndk::ScopedAStatus status = row.invoke(*proxy, &proxyResults);
    EXPECT_TRUE(status.isOk()) << status.getDescription();

    ASSERT_EQ(direct->calls().size(), 1u);
    EXPECT_EQ(served->calls(), direct->calls());
    EXPECT_EQ(proxyResults.text, directResults.text);
    EXPECT_EQ(proxyResults.number, directResults.number);

    // Taking the log empties it, so exactly one transaction belongs to this row. The direct call
    // adds none, as it does not go through a binder.
    auto seen = log.take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, definition->code);
    // Both kinds of call carry 0x10000000, and a one-way call adds the lowest bit.
    EXPECT_EQ(seen[0].flags, definition->oneway ? 0x10000001u : 0x10000000u);
  }
}

TEST(EveryMethod, BdCallbackArrivesWithExactValues) {
  expectEveryMethodArrivesExactly<IBdChipSrvSatCallback, BpBdChipSrvSatCallback,
                                  RecordingBdChipSrvSatCallback>("IBdChipSrvSatCallback",
                                                                 BdChipSrvSatCallbackRows());
}

TEST(EveryMethod, ServiceCallbackArrivesWithExactValues) {
  expectEveryMethodArrivesExactly<IZtChipSrvSatCallback, BpZtChipSrvSatCallback,
                                  RecordingZtChipSrvSatCallback>("IZtChipSrvSatCallback",
                                                                 ZtChipSrvSatCallbackRows());
}

TEST(EveryMethod, ChipServiceArrivesWithExactValues) {
  expectEveryMethodArrivesExactly<IZtChipSrvSat, BpZtChipSrvSat, RecordingZtChipSrvSat>(
      "IZtChipSrvSat", ZtChipSrvSatRows());
}

// Calls every row on the ready-made default object, with no binder involved. Rec is used only for
// its DefaultType; the interface comes from I.
template <class I, class Rec>
void expectDefaultRefusesEverything(const std::vector<CallRow<I>>& rows) {
  auto fallback = ::ndk::SharedRefBase::make<typename Rec::DefaultType>();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Results results;
    ::ndk::ScopedAStatus status = row.invoke(*fallback, &results);
    EXPECT_EQ(status.getStatus(), STATUS_UNKNOWN_TRANSACTION);
    // Compared with a fresh Results, which shows that the refused call wrote nothing into the
    // caller's values.
    EXPECT_EQ(results.text, Results().text);
    EXPECT_EQ(results.number, Results().number);
  }
  // Set to values the default does not return, so that its 0 and empty string must be seen to
  // replace them. Unlike the other methods, these two succeed.
  int32_t version = -1;
  std::string hash = "x";
  EXPECT_TRUE(fallback->getInterfaceVersion(&version).isOk());
  EXPECT_TRUE(fallback->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(version, 0);
  EXPECT_EQ(hash, "");
  EXPECT_FALSE(fallback->isRemote());
  // With no binder, this object can serve only calls made inside the process.
  EXPECT_EQ(fallback->asBinder().get(), nullptr);
}

// The three structs from here on just name a default class, to be passed as Rec above.
struct BdDefault {
  using DefaultType = IBdChipSrvSatCallbackDefault;
};
struct CallbackDefault {
  using DefaultType = IZtChipSrvSatCallbackDefault;
};
struct ServiceDefault {
  using DefaultType = IZtChipSrvSatDefault;
};

TEST(DefaultClass, EveryMethodGivesUnknownTransactionAndTouchesNothing) {
  expectDefaultRefusesEverything<IBdChipSrvSatCallback, BdDefault>(BdChipSrvSatCallbackRows());
  expectDefaultRefusesEverything<IZtChipSrvSatCallback, CallbackDefault>(
      ZtChipSrvSatCallbackRows());
  expectDefaultRefusesEverything<IZtChipSrvSat, ServiceDefault>(ZtChipSrvSatRows());
}

// Requests that no proxy of this library writes: each must be refused with the read's code,
// with nothing called and nothing written back.
struct Refusal {
  const char* name;
  // Sent as it is, so it may be a code that the interface does not define.
  transaction_code_t code;
  // Adds the arguments after whatever transactRaw itself puts first. It is null in the cases that
  // must be refused for their code alone.
  std::function<void(AParcel*)> write;
  // The status of the transaction itself, not one read from a reply.
  binder_status_t expected;
};

// Writes the marker that says whether a record follows, then a complete record whatever the marker
// is. With marker 0 the bytes behind it are still well formed, so a handler that ignored the
// marker would accept the request, and the case would fail.
void writeInfo(AParcel* p, int32_t marker) {
  AParcel_writeInt32(p, marker);
  (void)sampleResponseInfo().writeToParcel(p);
}

template <class Rec>
void expectRefused(const std::vector<Refusal>& cases) {
  // One recorder serves all cases and is never cleared. A call that slips through therefore also
  // fails the cases after it, and the first failure is the one to look at.
  auto recorder = ::ndk::SharedRefBase::make<Rec>();
  ::ndk::SpAIBinder binder = recorder->asBinder();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawReply reply = transactRaw(binder.get(), c.code, c.write);
    EXPECT_EQ(reply.status, c.expected);
    // A refused request must not leave a partly written reply behind.
    EXPECT_EQ(reply.replySize, 0);
    EXPECT_TRUE(recorder->calls().empty());
  }
}

TEST(Refusals, BdCallbackHandler) {
  expectRefused<RecordingBdChipSrvSatCallback>({
      {"code 0", 0, nullptr, STATUS_UNKNOWN_TRANSACTION},
      {"code 3", 3, nullptr, STATUS_UNKNOWN_TRANSACTION},
      {"just below the hash code", 0xFFFFFD, nullptr, STATUS_UNKNOWN_TRANSACTION},
      {"null byte array", 1,
       [](AParcel* p) {
         AParcel_writeInt32(p, 1);
         AParcel_writeInt32(p, 2);
         // A length of -1 is how a null array is written. The two int32 values before it are
         // valid, so the refusal comes from the array alone.
         AParcel_writeByteArray(p, nullptr, -1);
       },
       STATUS_UNEXPECTED_NULL},
      {"ends after the first int32", 2, [](AParcel* p) { AParcel_writeInt32(p, 1); },
       STATUS_NOT_ENOUGH_DATA},
  });
}

TEST(Refusals, ServiceCallbackHandler) {
  expectRefused<RecordingZtChipSrvSatCallback>({
      {"code 0", 0, nullptr, STATUS_UNKNOWN_TRANSACTION},
      {"code 26", 26, nullptr, STATUS_UNKNOWN_TRANSACTION},
      {"record marker 0", 1, [](AParcel* p) { writeInfo(p, 0); }, STATUS_UNEXPECTED_NULL},
      {"second record marker 0", 5,
       [](AParcel* p) {
         // The first record is good, which shows that the second marker is checked for itself.
         writeInfo(p, 1);
         AParcel_writeInt32(p, 0);
         (void)SatLastCallFailCauseInfo{1, 2}.writeToParcel(p);
       },
       STATUS_UNEXPECTED_NULL},
      {"element marker 0 in a three-element array", 2,
       [](AParcel* p) {
         writeInfo(p, 1);
         AParcel_writeInt32(p, 3);
         // The null element sits between two good ones, so checking just the first or the last
         // marker would not find it.
         for (int32_t marker : {1, 0, 1}) {
           AParcel_writeInt32(p, marker);
           (void)SatCall{}.writeToParcel(p);
         }
       },
       STATUS_UNEXPECTED_NULL},
      {"negative element count", 2,
       [](AParcel* p) {
         writeInfo(p, 1);
         // A count of -1 would mean a null array and give STATUS_UNEXPECTED_NULL. Anything lower
         // has no meaning and is a bad value.
         AParcel_writeInt32(p, -2);
       },
       STATUS_BAD_VALUE},
      {"null String", 12,
       [](AParcel* p) {
         writeInfo(p, 1);
         AParcel_writeString(p, nullptr, -1);
       },
       STATUS_UNEXPECTED_NULL},
      {"null byte array", 17,
       [](AParcel* p) {
         AParcel_writeInt32(p, 4);
         AParcel_writeByteArray(p, nullptr, -1);
       },
       STATUS_UNEXPECTED_NULL},
      {"record block size 3", 3,
       [](AParcel* p) {
         AParcel_writeInt32(p, 1);
         // The block size counts its own four bytes, so 4 is the least it can be and 3 cannot be
         // right.
         AParcel_writeInt32(p, 3);
       },
       STATUS_BAD_VALUE},
      {"cut short inside the record", 1,
       [](AParcel* p) {
         AParcel_writeInt32(p, 1);
         // A size of 16 promises three int32 fields after the size word, but the request ends
         // after one.
         AParcel_writeInt32(p, 16);
         AParcel_writeInt32(p, 5);
       },
       STATUS_NOT_ENOUGH_DATA},
  });
}

TEST(Refusals, ChipServiceHandler) {
  expectRefused<RecordingZtChipSrvSat>({
      {"code 0", 0, nullptr, STATUS_UNKNOWN_TRANSACTION},
      {"code 30", 30, nullptr, STATUS_UNKNOWN_TRANSACTION},
      {"dial with a null String", 1,
       [](AParcel* p) {
         AParcel_writeInt32(p, 1);
         // The length -1 marks a null String, which is not the same as an empty one of length 0.
         AParcel_writeString(p, nullptr, -1);
       },
       STATUS_UNEXPECTED_NULL},
      {"dial that ends after the int32", 1, [](AParcel* p) { AParcel_writeInt32(p, 1); },
       STATUS_NOT_ENOUGH_DATA},
      {"null int array", 20,
       [](AParcel* p) {
         AParcel_writeInt32(p, 1);
         AParcel_writeInt32(p, 2);
         // The null array comes third, after two int32 arguments that read well.
         AParcel_writeInt32Array(p, nullptr, -1);
       },
       STATUS_UNEXPECTED_NULL},
      {"testChipSat with two of three Strings", 26,
       [](AParcel* p) {
         AParcel_writeString(p, "a", 1);
         // The parcel ends here, so reading the third String fails, and the two that were read
         // must not lead to a call.
         AParcel_writeString(p, "b", 1);
       },
       STATUS_NOT_ENOUGH_DATA},
  });
}

TEST(Handlers, AcceptMarkerTwoTwoWaySendsAndTrailingData) {
  auto recorder = ::ndk::SharedRefBase::make<RecordingZtChipSrvSatCallback>();
  ::ndk::SpAIBinder binder = recorder->asBinder();
  RawReply reply = transactRaw(
      binder.get(), 1,
      [](AParcel* p) {
        // Any marker other than 0 means that the record is there; proxies write 1.
        writeInfo(p, 2);
        AParcel_writeInt32(p, 99);  // after the last argument: ignored
      },
      /*flags=*/0);
  // Flags of 0 make the sender wait for an answer, yet the method returns nothing to its caller,
  // so the reply stays empty.
  EXPECT_EQ(reply.status, STATUS_OK);
  EXPECT_EQ(reply.replySize, 0);
  EXPECT_EQ(recorder->calls(),
            std::vector<std::string>{"dialResponse(" + sampleResponseInfo().toString() + ")"});
}

TEST(Handlers, OneWayErrorStatusNeverLeavesTheHandler) {
  auto bd = ::ndk::SharedRefBase::make<RecordingBdChipSrvSatCallback>();
  bd->setStatus([] { return ::ndk::ScopedAStatus::fromServiceSpecificError(5); });
  auto proxy = ::ndk::SharedRefBase::make<BpBdChipSrvSatCallback>(bd->asBinder());
  // The object was called and returned error 5, but the caller of a one-way method gets OK.
  EXPECT_TRUE(proxy->bdSendData(1, 2, {}).isOk());
  EXPECT_EQ(bd->calls(), std::vector<std::string>{"bdSendData(1, 2, [])"});

  auto callback = ::ndk::SharedRefBase::make<RecordingZtChipSrvSatCallback>();
  callback->setStatus([] { return ::ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE); });
  // Sent raw, so that the handler's own answer is seen without a proxy that could hide the error.
  // The null pointer with length 0 is an empty array and not a null one, so the request is
  // accepted and the method runs.
  RawReply reply = transactRaw(callback->asBinder().get(), 17, [](AParcel* p) {
    AParcel_writeInt32(p, 1);
    AParcel_writeByteArray(p, nullptr, 0);
  });
  EXPECT_EQ(reply.status, STATUS_OK);
  EXPECT_EQ(reply.replySize, 0);
}

// What proxies put on the wire, word by word after the interface token.
TEST(Wire, ProxiesWriteArgumentsInDeclarationOrder) {
  auto callback = ::ndk::SharedRefBase::make<RecordingZtChipSrvSatCallback>();
  auto callbackProxy = ::ndk::SharedRefBase::make<BpZtChipSrvSatCallback>(callback->asBinder());
  auto service = ::ndk::SharedRefBase::make<RecordingZtChipSrvSat>();
  auto serviceProxy = ::ndk::SharedRefBase::make<BpZtChipSrvSat>(service->asBinder());
  TransactionLog log;

  // Expects one transaction since the last check and compares its argument words in order. Reading
  // must end exactly at the end of the data, so an extra word fails as surely as a wrong or
  // missing one.
  auto expectInts = [&](const std::vector<int32_t>& words) {
    auto seen = log.take();
    ASSERT_EQ(seen.size(), 1u);
    AParcel* parcel = requestAfterToken(seen[0]);
    for (int32_t word : words) {
      int32_t value = 0;
      ASSERT_EQ(AParcel_readInt32(parcel, &value), STATUS_OK);
      EXPECT_EQ(value, word);
    }
    EXPECT_EQ(AParcel_getDataPosition(parcel), AParcel_getDataSize(parcel));
    // requestAfterToken hands the parcel over, and the caller has to delete it.
    AParcel_delete(parcel);
  };
  // The size word and three int32 fields make 4 * 4 = 16 bytes. The lowest int32 is written as a
  // subtraction because 2147483648 does not fit an int before the minus sign is applied.
  const int32_t kInfoBlock[] = {16, 7, -2147483647 - 1, 2147483647};
  // Puts the marker 1 and the record block before the other arguments. For the signal strength
  // call with 11 and 22, the words are 1, 16, 7, the lowest int32, the highest int32, 11, 22.
  auto withInfo = [&](std::vector<int32_t> rest) {
    std::vector<int32_t> words = {1};
    words.insert(words.end(), std::begin(kInfoBlock), std::end(kInfoBlock));
    words.insert(words.end(), rest.begin(), rest.end());
    return words;
  };

  ASSERT_TRUE(callbackProxy->dialResponse(sampleResponseInfo()).isOk());
  expectInts(withInfo({}));
  ASSERT_TRUE(callbackProxy->getCurrentCallsResponse(sampleResponseInfo(), {}).isOk());
  // An empty array is just its count, 0, with no elements after it.
  expectInts(withInfo({0}));
  ASSERT_TRUE(callbackProxy->getSignalStrengthResponse(sampleResponseInfo(), 11, 22).isOk());
  expectInts(withInfo({11, 22}));
  ASSERT_TRUE(
      callbackProxy->newSmsStatusReport(static_cast<SatIndicationType>(-5), 1, 2, 3).isOk());
  // Enum values travel as plain int32, and the proxy passes on -5 without checking that it names a
  // member.
  expectInts({-5, 1, 2, 3});
  ASSERT_TRUE(callbackProxy
                  ->radioStateChanged(static_cast<SatIndicationType>(-1),
                                      static_cast<SatRadioState>(-2147483647 - 1))
                  .isOk());
  expectInts({-1, -2147483647 - 1});
  ASSERT_TRUE(serviceProxy->setPower(3, 2, 1).isOk());
  expectInts({3, 2, 1});

  ASSERT_TRUE(serviceProxy->setGpsInfo(1.5, -2.25).isOk());
  auto seen = log.take();
  ASSERT_EQ(seen.size(), 1u);
  AParcel* parcel = requestAfterToken(seen[0]);
  double first = 0, second = 0;
  EXPECT_EQ(AParcel_readDouble(parcel, &first), STATUS_OK);
  EXPECT_EQ(AParcel_readDouble(parcel, &second), STATUS_OK);
  // Both numbers have an exact binary form, so comparing with == is right here.
  EXPECT_EQ(first, 1.5);
  EXPECT_EQ(second, -2.25);
  AParcel_delete(parcel);

  // Empty String and arrays travel as empty values, never as null ones.
  ASSERT_TRUE(callbackProxy->getProtocolStackVersionResponse(sampleResponseInfo(), "").isOk());
  ASSERT_TRUE(serviceProxy->configSignalInfo(1, 2, {}).isOk());
  // Only the last call matters, since the recorders still hold those from the checks above.
  EXPECT_EQ(callback->calls().back(),
            "getProtocolStackVersionResponse(" + sampleResponseInfo().toString() + ", \"\")");
  EXPECT_EQ(service->calls().back(), "configSignalInfo(1, 2, [])");
}

}  // namespace
}  // namespace ztchip_test
