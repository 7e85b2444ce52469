// The header-only interface classes: SharedRefBase ownership, ICInterface class callbacks, and
// the binder of a BnCInterface stub made on demand.
#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>
#include <android/binder_stability.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// Raised by each BnTiny constructor and lowered by its destructor. A test compares it with a count
// taken at its own start, so it does not depend on stubs living elsewhere.
std::atomic<int> gLiveStubs{0};

class ITiny : public ndk::ICInterface {
 public:
  static const char* descriptor;
  static AIBinder_Class* binderClass();
  virtual int32_t value() = 0;
};
const char* ITiny::descriptor = "test.runtime.ITiny";

// Finds the C++ object behind the binder and writes its value() as the reply. The cast to ITiny is
// unchecked: it relies on this handler being registered just for the class whose binders carry
// ITiny objects. An unknown code or a missing object returns an error with out still untouched.
binder_status_t tinyTransact(AIBinder* binder, transaction_code_t code, const AParcel*,
                             AParcel* out) {
  std::shared_ptr<ITiny> object =
      std::static_pointer_cast<ITiny>(ndk::ICInterface::asInterface(binder));
  if (code != FIRST_CALL_TRANSACTION || !object) return STATUS_UNKNOWN_TRANSACTION;
  return AParcel_writeInt32(out, object->value());
}

AIBinder_Class* ITiny::binderClass() {
  // The static makes the definition happen once, even with several threads calling first, so
  // everyone who asks gets the same class pointer.
  static AIBinder_Class* clazz = ndk::ICInterface::defineClass(descriptor, tinyTransact);
  return clazz;
}

// The local implementation. It counts its binders and records what dump() receives, so that tests
// can tell which calls reached the object.
class BnTiny : public ndk::BnCInterface<ITiny> {
 public:
  explicit BnTiny(int32_t v) : value_(v) { gLiveStubs++; }
  ~BnTiny() override { gLiveStubs--; }
  int32_t value() override { return value_; }
  // Returns the argument count as the status, which lets a caller see that the arguments arrived:
  // three arguments give 3.
  binder_status_t dump(int fd, const char**, uint32_t numArgs) override {
    lastDumpFd = fd;
    return static_cast<binder_status_t>(numArgs);
  }
  // A fixed refusal, distinct from STATUS_OK, so an answer from this stub can be told apart from a
  // default one.
  binder_status_t handleShellCommand(int, int, int, const char**, uint32_t) override {
    return STATUS_PERMISSION_DENIED;
  }
  // A plain int with no guard of its own: it depends on asBinder() not running createBinder() on
  // two threads at once, and tests read it after joining their threads.
  int createdBinders = 0;
  int lastDumpFd = -1;

 protected:
  ndk::SpAIBinder createBinder() override {
    ++createdBinders;
    // The object travels as a void pointer, so it is converted to ICInterface* first; the class
    // callbacks can then cast it back to exactly that type. The SpAIBinder adopts the reference
    // that AIBinder_new() returns.
    ndk::SpAIBinder binder(AIBinder_new(binderClass(), static_cast<ndk::ICInterface*>(this)));
    // Marked before the binder is returned, while nobody else can hold it yet.
    AIBinder_markVintfStability(binder.get());
    return binder;
  }

 private:
  int32_t value_;
};

class BpTiny : public ndk::BpCInterface<ITiny> {
 public:
  explicit BpTiny(const ndk::SpAIBinder& binder) : BpCInterface(binder) {}
  // A fixed answer with no transaction; the proxy test exercises what BpCInterface provides, not
  // this method.
  int32_t value() override { return -1; }
};

// The fallback, chosen when new T(1) does not compile for the type.
template <typename T, typename = void>
struct CanPlainNew : std::false_type {};
// Takes part only if new T(1) is well formed. An inaccessible operator new removes this
// specialization instead of stopping the build, so the assertion below can test for it.
template <typename T>
struct CanPlainNew<T, std::void_t<decltype(new T(1))>> : std::true_type {};
static_assert(!CanPlainNew<BnTiny>::value, "SharedRefBase objects come only from make()");
// Fails only if both conversions exist. An explicit constructor makes the first half false and the
// second true, which is enough.
static_assert(!std::is_constructible_v<ndk::ScopedAStatus, AStatus*> ||
                  !std::is_convertible_v<AStatus*, ndk::ScopedAStatus>,
              "ScopedAStatus adopts only explicitly");
// A copy would leave two owners deleting one parcel.
static_assert(!std::is_copy_constructible_v<ndk::ScopedAParcel>);
// is_move_constructible also holds for a type that can merely be copied, so the second half is
// needed: this fails just for a type that moves but does not copy.
static_assert(!std::is_move_constructible_v<ndk::SpAIBinder> ||
                  std::is_copy_constructible_v<ndk::SpAIBinder>,
              "SpAIBinder moves are copies");

TEST(SharedRefBaseTest, MakeAndRef) {
  std::shared_ptr<BnTiny> stub = ndk::SharedRefBase::make<BnTiny>(3);
  EXPECT_EQ(stub->ref().get(), static_cast<ndk::SharedRefBase*>(stub.get()));
  std::shared_ptr<BnTiny> again = stub->ref<BnTiny>();
  EXPECT_EQ(again, stub);
  // The pointer returned by the untyped ref() died at the end of its statement, which leaves stub
  // and again.
  EXPECT_EQ(stub.use_count(), 2);
}

using SharedRefBaseDeathTest = ::testing::Test;

TEST_F(SharedRefBaseDeathTest, DestroyingAnObjectNotMadeByMakeAborts) {
  // The threadsafe style runs the death statement in a freshly started copy of the test program,
  // so threads from other tests do not matter.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH({ BnTiny onStack(1); }, "not created by make");
  // make_shared builds the object inside its own block with the global placement new, so the
  // class's operator new cannot prevent it at compile time. The check in the destructor catches it
  // when the pointer is dropped.
  EXPECT_DEATH({ (void)std::make_shared<BnTiny>(1); }, "not created by make");
}

TEST_F(SharedRefBaseDeathTest, DestroyingAnObjectStillOwnedAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::shared_ptr<BnTiny> stub = ndk::SharedRefBase::make<BnTiny>(1);
        delete stub.get();
      },
      "still owns it");
}

// The stub keeps only a weak reference: the same binder while any strong one is held, a new one
// once the last has gone; the binder keeps the stub alive, not the reverse.
TEST(BnCInterfaceTest, AsBinderReusesTheLiveBinderAndRemakesADeadOne) {
  const int liveBefore = gLiveStubs.load();
  std::shared_ptr<BnTiny> stub = ndk::SharedRefBase::make<BnTiny>(7);
  ndk::SpAIBinder first = stub->asBinder();
  ASSERT_NE(first.get(), nullptr);
  EXPECT_EQ(stub->asBinder(), first);
  EXPECT_EQ(stub->createdBinders, 1);
  EXPECT_FALSE(stub->isRemote());
  EXPECT_FALSE(AIBinder_isRemote(first.get()));
  EXPECT_EQ(ndk::ICInterface::asInterface(first.get()), stub);
  EXPECT_TRUE(AIBinder_associateClass(first.get(), ITiny::binderClass()));

  AIBinder* firstRaw = first.get();
  AIBinder_Weak* watch = AIBinder_Weak_new(firstRaw);
  // Releases the last strong reference, since the temporaries from the calls above are already
  // gone. The weak reference does not keep the binder alive, so the promotion must fail.
  first.set(nullptr);
  AIBinder* gone = AIBinder_Weak_promote(watch);
  EXPECT_EQ(gone, nullptr);
  // A successful promotion returns a strong reference, so it is given back here even when the
  // expectation above fails.
  AIBinder_decStrong(gone);
  AIBinder_Weak_delete(watch);

  ndk::SpAIBinder second = stub->asBinder();
  ASSERT_NE(second.get(), nullptr);
  EXPECT_EQ(stub->createdBinders, 2);
  EXPECT_EQ(ndk::ICInterface::asInterface(second.get()), stub);

  // Only the binder owns the stub now; dropping it destroys both.
  BnTiny* raw = stub.get();
  // The binder is still held by second, and through it the stub: the count stays one above the
  // start until second is cleared.
  stub.reset();
  EXPECT_EQ(gLiveStubs.load(), liveBefore + 1);
  EXPECT_EQ(ndk::ICInterface::asInterface(second.get()).get(), raw);
  second.set(nullptr);
  EXPECT_EQ(gLiveStubs.load(), liveBefore);
}

TEST(BnCInterfaceTest, ConcurrentFirstAsBinderMakesOneBinder) {
  std::shared_ptr<BnTiny> stub = ndk::SharedRefBase::make<BnTiny>(1);
  std::vector<ndk::SpAIBinder> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value because the loop goes on changing it. Each thread writes its
    // own element of a vector that no longer grows, so the writes do not collide.
    threads.emplace_back([&, i] { seen[i] = stub->asBinder(); });
  }
  for (std::thread& t : threads) t.join();
  for (const ndk::SpAIBinder& b : seen) EXPECT_EQ(b, seen[0]);
  EXPECT_EQ(stub->createdBinders, 1);
}

TEST(BnCInterfaceTest, ClassCallbacksReachTheObject) {
  std::shared_ptr<BnTiny> stub = ndk::SharedRefBase::make<BnTiny>(11);
  ndk::SpAIBinder binder = stub->asBinder();
  const char* args[] = {"a", "b", "c"};
  // The 3 is the argument count that BnTiny::dump() hands back as its status.
  EXPECT_EQ(AIBinder_dump(binder.get(), 5, args, 3), 3);
  EXPECT_EQ(stub->lastDumpFd, 5);

  AParcel* in = nullptr;
  ASSERT_EQ(AIBinder_prepareTransaction(binder.get(), &in), STATUS_OK);
  ndk::ScopedAParcel out;
  // The transaction takes over the input parcel, so only the reply needs an owner here.
  ASSERT_EQ(AIBinder_transact(binder.get(), FIRST_CALL_TRANSACTION, &in, out.getR(), 0), STATUS_OK);
  int32_t value = 0;
  ASSERT_EQ(AParcel_readInt32(out.get(), &value), STATUS_OK);
  EXPECT_EQ(value, 11);
  EXPECT_EQ(BnTiny::makeServiceName("default"), "test.runtime.ITiny/default");
}

TEST(BnCInterfaceTest, AsInterfaceOfNullOrForeignBinder) {
  // A null binder gives an empty pointer, and a class needs both a descriptor and a handler:
  // either one missing gives null.
  EXPECT_EQ(ndk::ICInterface::asInterface(nullptr), nullptr);
  EXPECT_EQ(ndk::ICInterface::defineClass(nullptr, tinyTransact), nullptr);
  EXPECT_EQ(ndk::ICInterface::defineClass(ITiny::descriptor, nullptr), nullptr);
}

TEST(BpCInterfaceTest, HoldsTheBinderAndForwardsDump) {
  std::shared_ptr<BnTiny> stub = ndk::SharedRefBase::make<BnTiny>(2);
  ndk::SpAIBinder binder = stub->asBinder();
  std::shared_ptr<BpTiny> proxy = ndk::SharedRefBase::make<BpTiny>(binder);
  // One reference is held by binder and one by the proxy; the stub's own weak reference is not
  // counted.
  EXPECT_EQ(AIBinder_debugGetRefCount(binder.get()), 2);
  EXPECT_EQ(proxy->asBinder(), binder);
  EXPECT_FALSE(proxy->isRemote());  // what the binder says: this one is local
  EXPECT_EQ(proxy->dump(9, nullptr, 0), 0);
  EXPECT_EQ(stub->lastDumpFd, 9);
  // This STATUS_OK is not the stub's answer, which would be STATUS_PERMISSION_DENIED. Unlike
  // dump(), the command is not passed on to the stub.
  EXPECT_EQ(proxy->handleShellCommand(0, 1, 2, nullptr, 0), STATUS_OK);
  proxy.reset();
  EXPECT_EQ(AIBinder_debugGetRefCount(binder.get()), 1);
}

// A stub written into a parcel and read back in the same process is the stub itself.
TEST(BnCInterfaceTest, StubThroughAParcel) {
  std::shared_ptr<BnTiny> stub = ndk::SharedRefBase::make<BnTiny>(4);
  ndk::ScopedAParcel parcel(AParcel_create());
  // The temporary from asBinder() ends with this statement. The parcel's own reference keeps the
  // binder alive until it is read back.
  ASSERT_EQ(ndk::AParcel_writeData(parcel.get(), stub->asBinder()), STATUS_OK);
  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
  ndk::SpAIBinder read;
  ASSERT_EQ(ndk::AParcel_readData(parcel.get(), &read), STATUS_OK);
  EXPECT_EQ(ndk::ICInterface::asInterface(read.get()), stub);
  // This helper treats an SpAIBinder as a value that must be present, whereas
  // AParcel_writeStrongBinder() accepts null and writes a zero word.
  EXPECT_EQ(ndk::AParcel_writeData(parcel.get(), ndk::SpAIBinder()), STATUS_UNEXPECTED_NULL);
}

}  // namespace
