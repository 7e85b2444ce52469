// Binder objects: classes, reference counts and weak references, local transactions, the
// interface token check and the transaction observer.
#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <android/binder_stability.h>
#include <binder_host/testing.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Exercises the binder runtime inside one process, without a transport. Most tests create a binder
// of the class from testClass() with a Thing as its user data; the class's callbacks leave their
// traces in that Thing, and the test compares them with what the runtime returned. request()
// prepares a parcel that starts with the interface token, and AIBinder_transact takes that parcel
// over. The binder merely borrows its Thing, so the Thing has to be declared first and outlive the
// last reference.
constexpr char kDescriptor[] = "test.runtime.IThing";

// What the test class's callbacks saw. One per binder (its user data).
struct Thing {
  // Atomic because in the threaded tests the last reference may be dropped, and so counted here,
  // on any of the threads.
  std::atomic<int> destroyed{0};
  std::atomic<int> handled{0};
  transaction_code_t lastCode = 0;
  // Starts at -1, which no real position equals, so a handler that never ran can be told apart.
  int32_t positionSeen = -1;
  int32_t argument = 0;
  // Any value but STATUS_OK makes onTransact return it before reading the argument.
  binder_status_t answer = STATUS_OK;
};

// Makes the second argument of AIBinder_new the binder's user data, unchanged, which is how
// onDestroy and onTransact find the Thing.
void* onCreate(void* args) {
  return args;
}
// Counts the call and frees nothing, since the Thing belongs to the test. A count above 1 would
// reveal a double destruction.
void onDestroy(void* userData) {
  static_cast<Thing*>(userData)->destroyed++;
}

// Reads one int32 argument, answers it doubled, or code 0 with -74 as a generated handler does.
binder_status_t onTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  auto* thing = static_cast<Thing*>(AIBinder_getUserData(binder));
  // Counted before any early return, so calls that end in an error show up too.
  thing->handled++;
  thing->lastCode = code;
  // Taken before the argument is read, so it tells where the runtime left the parcel after
  // checking the token.
  thing->positionSeen = AParcel_getDataPosition(in);
  if (code == 0) return STATUS_UNKNOWN_TRANSACTION;
  if (thing->answer != STATUS_OK) return thing->answer;
  if (auto s = AParcel_readInt32(in, &thing->argument); s != STATUS_OK) return s;
  return AParcel_writeInt32(out, thing->argument * 2);
}

const AIBinder_Class* testClass() {
  // The static gives one class handle for the whole process. Tests compare this handle by pointer,
  // so defining the class anew on each call would break them.
  static const AIBinder_Class* clazz =
      AIBinder_Class_define(kDescriptor, onCreate, onDestroy, onTransact);
  return clazz;
}

// A request for `binder` carrying one int32 argument.
AParcel* request(AIBinder* binder, int32_t argument) {
  // The runtime creates the parcel and writes the token of the binder's class; the argument then
  // follows it. The caller owns the result until it passes it to AIBinder_transact.
  AParcel* in = nullptr;
  EXPECT_EQ(AIBinder_prepareTransaction(binder, &in), STATUS_OK);
  EXPECT_EQ(AParcel_writeInt32(in, argument), STATUS_OK);
  return in;
}

TEST(BinderClassTest, DefineRefusesNullArguments) {
  struct Case {
    const char* name;
    const char* descriptor;
    AIBinder_Class_onCreate create;
    AIBinder_Class_onDestroy destroy;
    AIBinder_Class_onTransact transact;
  };
  // Each row nulls exactly one argument, so a class that does get defined points to the one check
  // that failed.
  const Case cases[] = {
      {"descriptor", nullptr, onCreate, onDestroy, onTransact},
      {"onCreate", kDescriptor, nullptr, onDestroy, onTransact},
      {"onDestroy", kDescriptor, onCreate, nullptr, onTransact},
      {"onTransact", kDescriptor, onCreate, onDestroy, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AIBinder_Class_define(c.descriptor, c.create, c.destroy, c.transact), nullptr);
  }
  // The same callbacks and descriptor with nothing null do define a class, so the refusals above
  // come from the nulls.
  ASSERT_NE(testClass(), nullptr);
  EXPECT_STREQ(AIBinder_Class_getDescriptor(testClass()), kDescriptor);
}

TEST(BinderTest, NewBinderBasics) {
  Thing thing;
  AIBinder* binder = AIBinder_new(testClass(), &thing);
  ASSERT_NE(binder, nullptr);
  EXPECT_EQ(AIBinder_getUserData(binder), &thing);
  EXPECT_EQ(AIBinder_getClass(binder), testClass());
  // A new binder starts with one strong reference, owned by the caller; the decStrong below gives
  // it back.
  EXPECT_EQ(AIBinder_debugGetRefCount(binder), 1);
  EXPECT_FALSE(AIBinder_isRemote(binder));
  EXPECT_TRUE(AIBinder_isAlive(binder));
  EXPECT_EQ(AIBinder_ping(binder), STATUS_OK);
  AIBinder_markVintfStability(binder);

  AIBinder_DeathRecipient* recipient = AIBinder_DeathRecipient_new([](void*) {});
  ASSERT_NE(recipient, nullptr);
  // A local binder lives in the caller's own process, so there is no remote death to wait for and
  // both link and unlink are refused.
  EXPECT_EQ(AIBinder_linkToDeath(binder, recipient, nullptr), STATUS_INVALID_OPERATION);
  EXPECT_EQ(AIBinder_unlinkToDeath(binder, recipient, nullptr), STATUS_INVALID_OPERATION);
  AIBinder_DeathRecipient_delete(recipient);

  // Outside a transaction there is no caller, so the process's own ids are returned.
  EXPECT_EQ(AIBinder_getCallingPid(), getpid());
  EXPECT_EQ(AIBinder_getCallingUid(), getuid());
  // The ping above was answered without reaching the handler.
  EXPECT_EQ(thing.handled.load(), 0);
  // Dropping the last reference runs onDestroy before decStrong returns, so the count can be
  // checked straight away.
  AIBinder_decStrong(binder);
  EXPECT_EQ(thing.destroyed.load(), 1);

  // The null handle is ignored everywhere it may be passed.
  AIBinder_incStrong(nullptr);
  AIBinder_decStrong(nullptr);
  AIBinder_Weak_delete(nullptr);
  EXPECT_EQ(AIBinder_Weak_new(nullptr), nullptr);
  EXPECT_EQ(AIBinder_Weak_promote(nullptr), nullptr);
  EXPECT_EQ(AIBinder_new(nullptr, nullptr), nullptr);
}

TEST(BinderTest, AssociateClass) {
  // A second class equal in descriptor and callbacks but with a handle of its own, which is what
  // association goes by.
  const AIBinder_Class* sameName =
      AIBinder_Class_define(kDescriptor, onCreate, onDestroy, onTransact);
  ASSERT_NE(sameName, nullptr);
  Thing thing;
  ndk::SpAIBinder binder(AIBinder_new(testClass(), &thing));
  EXPECT_TRUE(AIBinder_associateClass(binder.get(), testClass()));
  EXPECT_FALSE(AIBinder_associateClass(binder.get(), sameName));  // same descriptor is not enough
  EXPECT_FALSE(AIBinder_associateClass(binder.get(), nullptr));
  EXPECT_FALSE(AIBinder_associateClass(nullptr, testClass()));
  // The refused attempts have not changed the binder's class.
  EXPECT_EQ(AIBinder_getClass(binder.get()), testClass());
}

TEST(BinderTest, StrongAndWeakReferences) {
  Thing thing;
  AIBinder* binder = AIBinder_new(testClass(), &thing);
  AIBinder_Weak* weak = AIBinder_Weak_new(binder);
  ASSERT_NE(weak, nullptr);
  AIBinder_incStrong(binder);
  EXPECT_EQ(AIBinder_debugGetRefCount(binder), 2);
  // A successful promotion hands out a strong reference of its own, taking the count from 2 to 3,
  // and it must be dropped like any other.
  AIBinder* promoted = AIBinder_Weak_promote(weak);
  EXPECT_EQ(promoted, binder);
  EXPECT_EQ(AIBinder_debugGetRefCount(binder), 3);
  // Three drops answer the three references: the first two leave the object alive and the last one
  // destroys it.
  AIBinder_decStrong(promoted);
  AIBinder_decStrong(binder);
  EXPECT_EQ(thing.destroyed.load(), 0);
  AIBinder_decStrong(binder);
  EXPECT_EQ(thing.destroyed.load(), 1);
  // The weak handle outlives the object and never revives it.
  EXPECT_EQ(AIBinder_Weak_promote(weak), nullptr);
  EXPECT_EQ(thing.destroyed.load(), 1);
  AIBinder_Weak_delete(weak);
}

// Promotions race the release of the last strong reference: each promote either wins (and the
// object is alive while it is held) or gets null; onDestroy runs exactly once either way.
TEST(BinderTest, WeakPromoteRacingLastRelease) {
  // The race window is small, so the round is repeated with a fresh object each time.
  constexpr int kRounds = 500;
  for (int round = 0; round < kRounds; ++round) {
    Thing thing;
    AIBinder* binder = AIBinder_new(testClass(), &thing);
    AIBinder_Weak* weak = AIBinder_Weak_new(binder);
    // Holds the promoters in a spin loop until the main thread is about to drop its reference, so
    // that they overlap with the release instead of starting one after another.
    std::atomic<bool> go{false};
    std::atomic<int> promotedAlive{0};
    std::vector<std::thread> promoters;
    for (int t = 0; t < 3; ++t) {
      promoters.emplace_back([&] {
        while (!go.load(std::memory_order_acquire)) {
        }
        for (int i = 0; i < 20; ++i) {
          if (AIBinder* b = AIBinder_Weak_promote(weak)) {
            if (thing.destroyed.load() == 0) promotedAlive++;
            AIBinder_decStrong(b);
          }
        }
      });
    }
    go.store(true, std::memory_order_release);
    // Destroys the object here unless a promoter holds a reference at that moment; in that case
    // the last promoter to let go destroys it.
    AIBinder_decStrong(binder);
    // The threads use thing and weak by reference, so they must end before the count is read and
    // before either goes away.
    for (std::thread& t : promoters) t.join();
    EXPECT_EQ(thing.destroyed.load(), 1);
    EXPECT_EQ(AIBinder_Weak_promote(weak), nullptr);
    AIBinder_Weak_delete(weak);
    // Stops at the first bad round instead of repeating the same failure up to 500 times.
    if (HasFailure()) break;
  }
}

TEST(BinderTest, ConcurrentReferenceCounting) {
  Thing thing;
  AIBinder* binder = AIBinder_new(testClass(), &thing);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Taken on the main thread before the new thread starts. If the thread took it itself, the
    // main thread's drop below could destroy the object first.
    AIBinder_incStrong(binder);  // each thread owns one reference and drops it last
    threads.emplace_back([binder] {
      AIBinder_Weak* weak = AIBinder_Weak_new(binder);
      for (int i = 0; i < 1000; ++i) {
        AIBinder_incStrong(binder);
        // Promotion adds one reference and the drop takes it away again, so each turn of the loop
        // leaves the count as it found it.
        AIBinder_decStrong(AIBinder_Weak_promote(weak));
        AIBinder_decStrong(binder);
      }
      AIBinder_Weak_delete(weak);
      AIBinder_decStrong(binder);
    });
  }
  // Gives up the creator's reference while threads may still be running; if they are, the last one
  // to finish destroys the object.
  AIBinder_decStrong(binder);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(thing.destroyed.load(), 1);
}

TEST(TransactTest, LocalCallRunsTheHandlerAfterTheToken) {
  Thing thing;
  ndk::SpAIBinder binder(AIBinder_new(testClass(), &thing));
  AParcel* in = request(binder.get(), 21);
  AParcel* out = nullptr;
  // The request is passed by address so that the runtime can take it and set the caller's pointer
  // to null.
  ASSERT_EQ(AIBinder_transact(binder.get(), FIRST_CALL_TRANSACTION, &in, &out, 0), STATUS_OK);
  EXPECT_EQ(in, nullptr);
  // Owns the reply from here on, so the fatal assertion below cannot leak it by leaving the test.
  ndk::ScopedAParcel reply(out);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(thing.lastCode, static_cast<transaction_code_t>(FIRST_CALL_TRANSACTION));
  // The token is the descriptor as a String: length, bytes, NUL, padding.
  EXPECT_EQ(thing.positionSeen, static_cast<int32_t>(4 + ((sizeof kDescriptor + 3) & ~3u)));
  EXPECT_EQ(thing.argument, 21);
  // The reply arrives rewound, so the caller can read it without setting the position.
  EXPECT_EQ(AParcel_getDataPosition(out), 0);
  int32_t answer = 0;
  EXPECT_EQ(AParcel_readInt32(out, &answer), STATUS_OK);
  EXPECT_EQ(answer, 42);
}

TEST(TransactTest, RequestTokenBytes) {
  Thing thing;
  ndk::SpAIBinder binder(AIBinder_new(testClass(), &thing));
  ndk::ScopedAParcel in;
  ASSERT_EQ(AIBinder_prepareTransaction(binder.get(), in.getR()), STATUS_OK);
  std::string text = kDescriptor;
  // The length written counts the 19 characters without the NUL.
  const int32_t length = static_cast<int32_t>(text.size());
  // Rounds 19 + 1 up to a multiple of 4. Here (19 + 1 + 3) & ~3 is 20, which makes the whole token
  // 24 bytes with its length.
  text.resize((text.size() + 1 + 3) & ~size_t{3}, '\0');  // the NUL and the padding
  std::vector<uint8_t> expected(4 + text.size());
  std::memcpy(expected.data(), &length, 4);
  std::memcpy(expected.data() + 4, text.data(), text.size());
  const uint8_t* data = ABinderHost_parcelData(in.get());
  // Comparing the whole parcel also shows that a prepared request holds nothing after the token.
  EXPECT_EQ(std::vector<uint8_t>(data, data + AParcel_getDataSize(in.get())), expected);
}

// The token of kDescriptor made by hand: its length, the characters, then `terminator` (none: the
// data ends there) and padding of `paddingByte` up to a multiple of 4.
AParcel* handMadeToken(std::optional<char> terminator, char paddingByte) {
  const int32_t length = static_cast<int32_t>(std::strlen(kDescriptor));
  // The length is always the correct one, whatever terminator is chosen, so a case built with this
  // function differs only in what follows the characters.
  std::string bytes(reinterpret_cast<const char*>(&length), sizeof length);
  bytes += kDescriptor;
  if (terminator) {
    bytes += *terminator;
    // The outer % 4 turns a gap of 4 into 0 when the size is already a multiple of 4: 4 + 19 + 1 =
    // 24 bytes get nothing added, while 25 would get 3.
    bytes.append((4 - bytes.size() % 4) % 4, paddingByte);
  }
  return ABinderHost_parcelFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Starts from an empty parcel without a token, unlike request(). The caller owns the result. fill
// runs before the function returns, so its captures by reference stay valid.
AParcel* parcelWith(const std::function<void(AParcel*)>& fill) {
  AParcel* parcel = AParcel_create();
  fill(parcel);
  return parcel;
}

// A request whose token names another interface never reaches the handler.
TEST(TransactTest, WrongTokenIsRefused) {
  Thing thing;
  ndk::SpAIBinder binder(AIBinder_new(testClass(), &thing));
  const std::string other = "test.runtime.IOther";
  // The first 10 characters, "test.runti". Together with the longer text it shows that the
  // comparison covers the whole descriptor and its length.
  const std::string prefix = std::string(kDescriptor).substr(0, 10);
  const std::string longer = std::string(kDescriptor) + "2";
  auto token = [](const std::string& text) {
    return parcelWith([&](AParcel* p) {
      (void)AParcel_writeString(p, text.c_str(), static_cast<int32_t>(text.size()));
    });
  };
  // A row holds a function rather than a parcel because each transaction consumes its request; the
  // parcel is made when its row runs.
  struct Case {
    const char* name;
    std::function<AParcel*()> make;
  };
  const Case cases[] = {
      {"empty request", [] { return parcelWith([](AParcel*) {}); }},
      {"other descriptor", [&] { return token(other); }},
      {"prefix of the descriptor", [&] { return token(prefix); }},
      {"descriptor with one more character", [&] { return token(longer); }},
      {"null token",
       [] { return parcelWith([](AParcel* p) { (void)AParcel_writeString(p, nullptr, -1); }); }},
      {"int instead of token",
       [] { return parcelWith([](AParcel* p) { (void)AParcel_writeInt32(p, 7); }); }},
      {"token without its NUL", [] { return handMadeToken('x', 0); }},
      {"token cut before its NUL", [] { return handMadeToken(std::nullopt, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AParcel* in = c.make();
    ASSERT_NE(in, nullptr);
    // A marker that is not a real parcel and is never meant to be read. Starting from null would
    // not show whether the runtime cleared the pointer on failure.
    AParcel* out = reinterpret_cast<AParcel*>(0x1);
    EXPECT_EQ(AIBinder_transact(binder.get(), FIRST_CALL_TRANSACTION, &in, &out, 0),
              STATUS_BAD_TYPE);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(out, nullptr);
  }
  // Checked once after all the rows, so a single request that slipped through to the handler would
  // show.
  EXPECT_EQ(thing.handled.load(), 0);
}

// The padding after the token is no part of it: a writer's garbage there is read past, as any
// String's padding is, and the handler starts at the first argument.
TEST(TransactTest, TokenPaddingIsNotCompared) {
  Thing thing;
  ndk::SpAIBinder binder(AIBinder_new(testClass(), &thing));
  AParcel* in = handMadeToken('\0', 'p');
  ASSERT_NE(in, nullptr);
  // Writing continues at the data position, so it is moved to the end to put the argument after
  // the token.
  ASSERT_EQ(AParcel_setDataPosition(in, AParcel_getDataSize(in)), STATUS_OK);
  ASSERT_EQ(AParcel_writeInt32(in, 5), STATUS_OK);
  AParcel* out = nullptr;
  ASSERT_EQ(AIBinder_transact(binder.get(), FIRST_CALL_TRANSACTION, &in, &out, 0), STATUS_OK);
  ndk::ScopedAParcel reply(out);
  EXPECT_EQ(thing.handled.load(), 1);
  EXPECT_EQ(thing.positionSeen, 4 + 20);  // the length, then 19 characters and the NUL
  int32_t doubled = 0;
  ASSERT_EQ(AParcel_readInt32(reply.get(), &doubled), STATUS_OK);
  // The handler read the 5 and not some byte of the token, since it answers the argument doubled.
  EXPECT_EQ(doubled, 10);
}

// Every way out of AIBinder_transact takes the request; a failure hands out no reply.
TEST(TransactTest, TakesTheRequestOnEveryPath) {
  Thing thing;
  ndk::SpAIBinder binder(AIBinder_new(testClass(), &thing));
  // handlerAnswer is what the handler is told to return, expected is what the caller must get, and
  // handled is how often the handler runs. A handled of 0 means that the runtime settled the call
  // by itself.
  struct Case {
    const char* name;
    AIBinder* binder;
    transaction_code_t code;
    binder_flags_t flags;
    binder_status_t handlerAnswer;
    binder_status_t expected;
    int handled;
  };
  // Four characters packed into one code, the first in the highest byte: '_', 'P', 'N', 'G' give
  // 0x5f504e47. That lies above LAST_CALL_TRANSACTION, outside the codes an interface can use.
  const transaction_code_t kPing = (transaction_code_t('_') << 24) | ('P' << 16) | ('N' << 8) | 'G';
  const transaction_code_t kDump = (transaction_code_t('_') << 24) | ('D' << 16) | ('M' << 8) | 'P';
  // clang-format off
  const Case cases[] = {
    {"ok", binder.get(), 1, 0, STATUS_OK, STATUS_OK, 1},
    {"one-way vendor", binder.get(), 1, FLAG_ONEWAY | FLAG_PRIVATE_VENDOR, STATUS_OK, STATUS_OK, 1},
    {"clear-buf flag", binder.get(), 1, 0x20, STATUS_OK, STATUS_OK, 1},
    {"last user code", binder.get(), LAST_CALL_TRANSACTION, 0, STATUS_OK, STATUS_OK, 1},
    {"code 0 reaches the handler", binder.get(), 0, 0, STATUS_OK, STATUS_UNKNOWN_TRANSACTION, 1},
    {"handler error", binder.get(), 1, 0, STATUS_BAD_VALUE, STATUS_BAD_VALUE, 1},
    {"unknown flag", binder.get(), 1, 0x02, STATUS_OK, STATUS_BAD_VALUE, 0},
    {"high flag", binder.get(), 1, 0x80000000u, STATUS_OK, STATUS_BAD_VALUE, 0},
    {"ping answered by the runtime", binder.get(), kPing, 0, STATUS_OK, STATUS_OK, 0},
    {"dump code is the transport's", binder.get(), kDump, 0, STATUS_OK, STATUS_UNKNOWN_TRANSACTION, 0},
    {"first reserved code", binder.get(), LAST_CALL_TRANSACTION + 1, 0, STATUS_OK, STATUS_UNKNOWN_TRANSACTION, 0},
    {"null binder", nullptr, 1, 0, STATUS_OK, STATUS_UNEXPECTED_NULL, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one Thing, so the count and the answer are set afresh for each of them.
    thing.handled = 0;
    thing.answer = c.handlerAnswer;
    // Prepared on the real binder even for the null binder row, so that this row too has a request
    // for the runtime to take.
    AParcel* in = request(binder.get(), 1);
    AParcel* out = reinterpret_cast<AParcel*>(0x1);
    EXPECT_EQ(AIBinder_transact(c.binder, c.code, &in, &out, c.flags), c.expected);
    EXPECT_EQ(in, nullptr);
    // A reply exists exactly when the call succeeded, and that includes the one-way row.
    EXPECT_EQ(out == nullptr, c.expected != STATUS_OK);
    AParcel_delete(out);
    EXPECT_EQ(thing.handled.load(), c.handled);
  }
  // With no request there is nothing to take, yet the reply pointer must still be cleared.
  AParcel* out = reinterpret_cast<AParcel*>(0x1);
  AParcel* in = nullptr;
  EXPECT_EQ(AIBinder_transact(binder.get(), 1, &in, &out, 0), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(out, nullptr);
}

// Binders in a request are held by it, and released with it when the transaction is over.
TEST(TransactTest, BindersInParcelsAreHeldAndReadBack) {
  // Two separate Things, so that the destruction of the carried binder is not mistaken for that of
  // the other.
  Thing target, carried;
  ndk::SpAIBinder binder(AIBinder_new(testClass(), &target));
  ndk::SpAIBinder payload(AIBinder_new(testClass(), &carried));
  ndk::ScopedAParcel parcel(AParcel_create());
  // The int occupies bytes 0 to 3, which puts the first binder at offset 4 and the second at 12.
  ASSERT_EQ(AParcel_writeInt32(parcel.get(), 5), STATUS_OK);
  ASSERT_EQ(AParcel_writeStrongBinder(parcel.get(), payload.get()), STATUS_OK);
  ASSERT_EQ(AParcel_writeStrongBinder(parcel.get(), payload.get()), STATUS_OK);
  // One reference held by payload and one for each of the two entries in the parcel.
  EXPECT_EQ(AIBinder_debugGetRefCount(payload.get()), 3);
  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 4), STATUS_OK);
  ndk::SpAIBinder first, second;
  ASSERT_EQ(AParcel_readStrongBinder(parcel.get(), first.getR()), STATUS_OK);
  ASSERT_EQ(AParcel_readStrongBinder(parcel.get(), second.getR()), STATUS_OK);
  EXPECT_EQ(first.get(), payload.get());
  EXPECT_EQ(second.get(), payload.get());
  // The second entry's bytes copied over the first slot do not name the first entry's offset.
  const uint8_t* data = ABinderHost_parcelData(parcel.get());
  std::vector<uint8_t> bytes(data, data + AParcel_getDataSize(parcel.get()));
  // Copies the 8 bytes of the entry at offset 12 over the one at offset 4. The slot then holds
  // well-formed bytes that belong to another offset, and reading it has to fail.
  std::memcpy(bytes.data() + 4, bytes.data() + 12, 8);
  ndk::ScopedAParcel forged(ABinderHost_parcelFromBytes(bytes.data(), bytes.size()));
  ASSERT_EQ(AParcel_setDataPosition(forged.get(), 4), STATUS_OK);
  AIBinder* none = nullptr;
  EXPECT_EQ(AParcel_readStrongBinder(forged.get(), &none), STATUS_BAD_VALUE);
  // Gives back the two references that the reads handed out; clearing the parcel then releases its
  // own two, which leaves payload's.
  first.set(nullptr);
  second.set(nullptr);
  parcel.set(nullptr);
  EXPECT_EQ(AIBinder_debugGetRefCount(payload.get()), 1);
  payload.set(nullptr);
  // No hidden reference remains, so dropping payload destroys the object.
  EXPECT_EQ(carried.destroyed.load(), 1);
}

TEST(TransactTest, Dump) {
  static const char* kArgs[] = {"-a", "--b"};
  struct Seen {
    int fd = -1;
    uint32_t numArgs = 0;
    std::string second;
  };
  // The dump callback is a plain function pointer and its lambda cannot capture, so it reports
  // through a static.
  static Seen seen;
  // A class of its own, because setting the dump callback changes the class and would otherwise
  // affect the binders of other tests.
  AIBinder_Class* clazz =
      AIBinder_Class_define("test.runtime.IDump", onCreate, onDestroy, onTransact);
  ASSERT_NE(clazz, nullptr);
  Thing thing;
  ndk::SpAIBinder binder(AIBinder_new(clazz, &thing));
  EXPECT_EQ(AIBinder_dump(binder.get(), 3, kArgs, 2), STATUS_OK);  // no dump callback yet
  AIBinder_Class_setOnDump(clazz,
                           [](AIBinder*, int fd, const char** args, uint32_t n) -> binder_status_t {
                             seen.fd = fd;
                             seen.numArgs = n;
                             seen.second = args[1];
                             return STATUS_PERMISSION_DENIED;
                           });
  // The callback's own status comes back to the caller unchanged.
  EXPECT_EQ(AIBinder_dump(binder.get(), 7, kArgs, 2), STATUS_PERMISSION_DENIED);
  EXPECT_EQ(seen.fd, 7);
  EXPECT_EQ(seen.numArgs, 2u);
  EXPECT_EQ(seen.second, "--b");
}

struct Observed {
  int calls = 0;
  // Kept for comparing addresses; it holds no reference.
  AIBinder* binder = nullptr;
  transaction_code_t code = 0;
  binder_flags_t flags = 0;
  std::vector<uint8_t> request;
  // How often the handler had run when the observer was called: 0 proves that the observer came
  // first, and -1 that it was not called at all.
  int handledBefore = -1;
  Thing* thing = nullptr;
};

TEST(TransactTest, ObserverSeesEveryRequestBeforeItIsCarriedOut) {
  Thing thing;
  ndk::SpAIBinder binder(AIBinder_new(testClass(), &thing));
  Observed observed;
  observed.thing = &thing;
  // The runtime keeps the pointer to observed, a local variable, so the observer has to be removed
  // before the test returns.
  ABinderHost_setTransactionObserver(
      [](void* cookie, AIBinder* b, transaction_code_t code, const AParcel* request,
         binder_flags_t flags) {
        auto* o = static_cast<Observed*>(cookie);
        ++o->calls;
        o->binder = b;
        o->code = code;
        o->flags = flags;
        const uint8_t* data = ABinderHost_parcelData(request);
        // Copies the bytes, because the request is gone once the transaction is over.
        o->request.assign(data, data + AParcel_getDataSize(request));
        o->handledBefore = o->thing->handled.load();
      },
      &observed);
  AParcel* in = request(binder.get(), 0x0a0b0c0d);
  const uint8_t* data = ABinderHost_parcelData(in);
  // Copied before the call for the same reason: in is null afterwards.
  const std::vector<uint8_t> sent(data, data + AParcel_getDataSize(in));
  AParcel* out = nullptr;
  ASSERT_EQ(AIBinder_transact(binder.get(), 9, &in, &out, FLAG_ONEWAY | FLAG_PRIVATE_VENDOR),
            STATUS_OK);
  AParcel_delete(out);
  EXPECT_EQ(observed.calls, 1);
  EXPECT_EQ(observed.binder, binder.get());
  EXPECT_EQ(observed.code, 9u);
  EXPECT_EQ(observed.flags, static_cast<binder_flags_t>(FLAG_ONEWAY | FLAG_PRIVATE_VENDOR));
  EXPECT_EQ(observed.request, sent);
  EXPECT_EQ(observed.handledBefore, 0);

  // The second transaction goes through without an observer, so the count of calls stays at 1.
  ABinderHost_setTransactionObserver(nullptr, nullptr);
  in = request(binder.get(), 1);
  ASSERT_EQ(AIBinder_transact(binder.get(), 9, &in, &out, 0), STATUS_OK);
  AParcel_delete(out);
  EXPECT_EQ(observed.calls, 1);
}

TEST(SpAIBinderTest, CopiesCountReferences) {
  Thing thing;
  ndk::SpAIBinder a(AIBinder_new(testClass(), &thing));
  {
    ndk::SpAIBinder b = a;
    ndk::SpAIBinder c;
    c = b;
    ndk::SpAIBinder& alias = c;
    c = alias;  // self-assignment keeps the count
    // a, b and c hold one reference each.
    EXPECT_EQ(AIBinder_debugGetRefCount(a.get()), 3);
    EXPECT_TRUE(a == b && b == c.get() && !(a != c) && a <= b && a >= c.get());
    EXPECT_FALSE(a == nullptr);
  }
  // Leaving the block dropped the references of b and c.
  EXPECT_EQ(AIBinder_debugGetRefCount(a.get()), 1);
  ndk::SpAIBinder empty = nullptr;
  ndk::SpAIBinder copy = empty;  // copying null is fine
  EXPECT_TRUE(copy == nullptr);
  // Null takes part in the ordering too: it must compare as different from a real binder, in one
  // direction or the other.
  EXPECT_TRUE(empty < a || a < empty);
  a.set(nullptr);
  EXPECT_EQ(thing.destroyed.load(), 1);
}

}  // namespace
