// The runtime's own transactions, both halves against pinned bytes: what the asking side writes
// is what the answering side reads, byte for byte, and every request a peer can make up (a
// negative or huge count, Strings past the end, null or unterminated ones) is refused with its
// status before anything is allocated for it.
#include "runtime_transactions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace binder_host {
namespace {

using Bytes = std::vector<uint8_t>;

// The bytes of int32 words, in the host's order as the parcel writes them.
Bytes words(std::initializer_list<int32_t> values) {
  Bytes out;
  for (int32_t v : values) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof v);
  }
  return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A String as the parcel writes it: its length, its bytes and a NUL, padded to 4.
Bytes string(const std::string& s) {
  Bytes out = words({static_cast<int32_t>(s.size())});
  out.insert(out.end(), s.begin(), s.end());
  out.resize(out.size() + 4 - s.size() % 4, 0);
  return out;
}

Bytes bytesOf(const AParcel& parcel) {
  return Bytes(parcel.data.data(), parcel.data.data() + parcel.data.size());
}

// Bytes a peer made up, and the status that reading them must give.
struct Refusal {
  const char* name;
  Bytes wire;
  binder_status_t status;
};

template <class Read>
void expectRefused(const std::vector<Refusal>& rows, Read read) {
  for (const Refusal& row : rows) {
    SCOPED_TRACE(row.name);
    AParcel parcel;
    parcel.data.assign(row.wire.data(), row.wire.data() + row.wire.size());
    EXPECT_EQ(read(parcel), row.status);
  }
}

TEST(RuntimeTransactionsTest, CallersMaySendTheirOwnCodesAndPingOnly) {
  struct Row {
    transaction_code_t code;
    bool callerCode;
    bool withDescriptor;
  };
  const Row rows[] = {
      {FIRST_CALL_TRANSACTION, true, false},  {LAST_CALL_TRANSACTION, true, false},
      {kPingTransaction, true, false},        {kDumpTransaction, false, true},
      {kDescriptorTransaction, false, false}, {LAST_CALL_TRANSACTION + 1, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(isCallerCode(row.code), row.callerCode);
    EXPECT_EQ(carriesDescriptor(row.code), row.withDescriptor);
  }
}

TEST(RuntimeTransactionsTest, DumpRequestsAreWrittenAndReadAsPinned) {
  struct Row {
    const char* name;
    std::vector<const char*> args;
    Bytes wire;
    std::vector<std::string> read;
  };
  const Row rows[] = {
      {"none", {}, words({0}), {}},
      {"one", {"-a"}, words({1}) + string("-a"), {"-a"}},
      {"a word long", {"abcd"}, words({1}) + string("abcd"), {"abcd"}},
      {"empty and null", {"", nullptr}, words({2}) + string("") + string(""), {"", ""}},
      {"several", {"--proto", "x"}, words({2}) + string("--proto") + string("x"), {"--proto", "x"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AParcel request;
    ASSERT_EQ(writeDumpRequest(row.args.data(), static_cast<uint32_t>(row.args.size()), &request),
              STATUS_OK);
    EXPECT_EQ(bytesOf(request), row.wire);

    request.position = 0;
    DumpArguments args;
    ASSERT_EQ(readDumpRequest(request, &args), STATUS_OK);
    EXPECT_EQ(args.strings(), row.read);
    ASSERT_EQ(args.count(), row.read.size());
    for (uint32_t i = 0; i < args.count(); ++i) EXPECT_EQ(args.argv()[i], row.read[i]);
  }
}

TEST(RuntimeTransactionsTest, DumpRequestsAPeerMakesUpAreRefused) {
  expectRefused(
      {
          {"no count", {}, STATUS_NOT_ENOUGH_DATA},
          {"half a count", {1, 0}, STATUS_NOT_ENOUGH_DATA},
          {"a negative count", words({-1}), STATUS_BAD_VALUE},
          {"the most negative count", words({INT32_MIN}), STATUS_BAD_VALUE},
          {"a huge count", words({INT32_MAX}), STATUS_BAD_VALUE},
          {"more Strings than the bytes hold", words({3}) + string(""), STATUS_BAD_VALUE},
          {"a count the bytes could hold, Strings missing", words({2}) + string(""),
           STATUS_NOT_ENOUGH_DATA},
          {"a String past the end", words({1, 100}) + Bytes{'a', 'b', 'c', 'd'},
           STATUS_NOT_ENOUGH_DATA},
          {"a String without room for its NUL", words({1, 4}) + Bytes{'a', 'b', 'c', 'd'},
           STATUS_NOT_ENOUGH_DATA},
          {"an unterminated String", words({1, 3}) + Bytes{'a', 'b', 'c', 'd'}, STATUS_BAD_VALUE},
          {"a null String", words({1, -1}), STATUS_UNEXPECTED_NULL},
          {"a negative String length", words({1, -2}), STATUS_BAD_VALUE},
      },
      [](const AParcel& request) {
        DumpArguments args;
        return readDumpRequest(request, &args);
      });
}

TEST(RuntimeTransactionsTest, DumpRequestsBeyondWhatACountHoldsAreNotWritten) {
  AParcel request;
  // The arguments are never looked at.
  EXPECT_EQ(writeDumpRequest(nullptr, static_cast<uint32_t>(INT32_MAX) + 1, &request),
            STATUS_BAD_VALUE);
  EXPECT_EQ(request.data.size(), 0u);
}

TEST(RuntimeTransactionsTest, DescriptorRepliesAreWrittenAndReadAsPinned) {
  const std::string descriptor = "vendor.example.IThing";
  AParcel reply;
  ASSERT_EQ(writeDescriptorReply(descriptor, &reply), STATUS_OK);
  EXPECT_EQ(bytesOf(reply), string(descriptor));
  // Read from the start, wherever the reply was left.
  std::string read;
  ASSERT_EQ(readDescriptorReply(reply, &read), STATUS_OK);
  EXPECT_EQ(read, descriptor);
}

TEST(RuntimeTransactionsTest, DescriptorRepliesAPeerMakesUpAreRefused) {
  expectRefused(
      {
          {"empty", {}, STATUS_NOT_ENOUGH_DATA},
          {"past the end", words({64}) + Bytes{'a', 'b', 'c', 0}, STATUS_NOT_ENOUGH_DATA},
          {"unterminated", words({3}) + Bytes{'a', 'b', 'c', 'd'}, STATUS_BAD_VALUE},
          {"null", words({-1}), STATUS_UNEXPECTED_NULL},
      },
      [](const AParcel& reply) {
        std::string read;
        return readDescriptorReply(reply, &read);
      });
}

}  // namespace
}  // namespace binder_host
