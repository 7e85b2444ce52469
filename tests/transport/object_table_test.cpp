// The session's object table alone: identity both ways, send and release accounting against a
// model of the counts, and what it refuses.
#include "transport/object_table.h"

#include <android/binder_parcel.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "recording_handle.h"

namespace binder_host::transport {
namespace {

const AIBinder_Class* localClass() {
  static const AIBinder_Class* c = AIBinder_Class_define(
      "object_table_test.ILocal", [](void*) -> void* { return nullptr; }, [](void*) {},
      [](AIBinder*, transaction_code_t, const AParcel*, AParcel*) -> binder_status_t {
        return STATUS_OK;
      });
  return c;
}

struct Table {
  std::vector<WireRelease> released;
  ObjectTable table{[this](uint64_t id) { return new RecordingHandle(&table, id, &released); }};
};

// A parcel holding the given binders, one after another.
AParcel parcelOf(std::initializer_list<AIBinder*> binders) {
  AParcel parcel;
  for (AIBinder* b : binders) EXPECT_EQ(AParcel_writeStrongBinder(&parcel, b), STATUS_OK);
  return parcel;
}

std::vector<WireObject> exported(ObjectTable& table, std::initializer_list<AIBinder*> binders) {
  std::vector<WireObject> objects;
  EXPECT_EQ(table.exportObjects(parcelOf(binders), &objects), STATUS_OK);
  return objects;
}

TEST(ObjectTableTest, IdentityHoldsBothWays) {
  Table t;
  StrongBinder local = StrongBinder::adopt(AIBinder_new(localClass(), nullptr));
  const std::vector<WireObject> sent = exported(t.table, {local.get(), local.get()});
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].kind, kSenderObject);
  EXPECT_EQ(sent[0].id, sent[1].id);  // the same object, the same id
  EXPECT_EQ(t.table.exportCount(), 1u);
  EXPECT_EQ(t.table.findExport(sent[0].id).get(), local.get());

  {
    // The same id of the peer's gives the same handle; it goes back as the peer's own id.
    StrongBinder first = t.table.importHandle(42);
    StrongBinder second = t.table.importHandle(42);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    const std::vector<WireObject> back = exported(t.table, {first.get()});
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].kind, kReceiverObject);
    EXPECT_EQ(back[0].id, 42u);
  }
  // The handle went: its release reports both receipts and the one send back.
  ASSERT_EQ(t.released.size(), 1u);
  EXPECT_EQ(t.released[0].id, 42u);
  EXPECT_EQ(t.released[0].count, 2u);
  EXPECT_EQ(t.released[0].returned, 1u);

  // A receiver object names our own binder: it arrives as the original.
  std::vector<AParcel::Object> in;
  ASSERT_TRUE(t.table.importObjects({{0, kReceiverObject, sent[0].id}}, &in));
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].binder.get(), local.get());
}

// A simulated peer sends handles back, lets releases cross returns still in flight, and
// drops its handles; the table keeps each export exactly while the model says the peer may
// still name it, and holds one reference for it meanwhile.
TEST(ObjectTableTest, CountsFollowAModelOfThePeer) {
  Table t;
  constexpr int kObjects = 4;
  std::vector<StrongBinder> locals;
  for (int i = 0; i < kObjects; ++i) {
    locals.push_back(StrongBinder::adopt(AIBinder_new(localClass(), nullptr)));
  }
  struct Peer {
    uint64_t id = 0;
    uint32_t received = 0;  // by the peer's current handle
    uint32_t returned = 0;  // sends back by that handle
    int inFlight = 0;       // returns not yet arrived here
  };
  struct Model {
    uint64_t sent = 0, announced = 0, seen = 0;
    bool alive() const { return sent != 0 || seen < announced; }
  };
  std::vector<Peer> peer(kObjects);
  std::vector<Model> model(kObjects);
  std::mt19937 random(7);
  for (int step = 0; step < 20000; ++step) {
    const int i = static_cast<int>(random() % kObjects);
    Peer& p = peer[i];
    Model& m = model[i];
    switch (random() % 4) {
      case 0: {  // we send it
        const std::vector<WireObject> objects = exported(t.table, {locals[i].get()});
        p.id = objects.at(0).id;
        ++p.received;
        ++m.sent;
        break;
      }
      case 1:  // the peer sends it back; the frame is on its way
        if (p.received == 0) break;
        ++p.returned;
        ++p.inFlight;
        break;
      case 2: {  // one of those returns arrives
        if (p.inFlight == 0) break;
        std::vector<AParcel::Object> in;
        ASSERT_TRUE(t.table.importObjects({{0, kReceiverObject, p.id}}, &in));
        EXPECT_EQ(in.at(0).binder.get(), locals[i].get());
        --p.inFlight;
        ++m.seen;
        break;
      }
      case 3:  // the peer drops its handle
        if (p.received == 0) break;
        ASSERT_TRUE(t.table.applyReleases({{p.id, p.received, p.returned}}));
        m.sent -= p.received;
        m.announced += p.returned;
        p.received = 0;
        p.returned = 0;
        break;
    }
    size_t alive = 0;
    for (int k = 0; k < kObjects; ++k) {
      alive += model[k].alive() ? 1 : 0;
      ASSERT_EQ(AIBinder_debugGetRefCount(locals[k].get()), model[k].alive() ? 2 : 1)
          << "object " << k << " at step " << step;
    }
    ASSERT_EQ(t.table.exportCount(), alive) << "step " << step;
  }
}

TEST(ObjectTableTest, RefusesWhatThePeerWasNeverGiven) {
  Table t;
  StrongBinder local = StrongBinder::adopt(AIBinder_new(localClass(), nullptr));
  const uint64_t id = exported(t.table, {local.get()}).at(0).id;
  std::vector<AParcel::Object> in;
  const struct {
    const char* name;
    bool accepted;
  } cases[] = {
      {"release of an unknown id", t.table.applyReleases({{id + 100, 1, 0}})},
      {"release of more than was sent", t.table.applyReleases({{id, 2, 0}})},
      {"return of an unknown id", t.table.importObjects({{0, kReceiverObject, id + 100}}, &in)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.accepted);
  }
  EXPECT_TRUE(in.empty());
  EXPECT_EQ(t.table.exportCount(), 1u);  // a refusal changes nothing

  // A handle of another session's table cannot be forwarded.
  Table other;
  StrongBinder foreign = other.table.importHandle(9);
  std::vector<WireObject> objects;
  EXPECT_EQ(t.table.exportObjects(parcelOf({foreign.get()}), &objects), STATUS_INVALID_OPERATION);
}

TEST(ObjectTableTest, CloseGivesLiveHandlesAndDropsExports) {
  Table t;
  StrongBinder local = StrongBinder::adopt(AIBinder_new(localClass(), nullptr));
  (void)exported(t.table, {local.get()});
  StrongBinder handle = t.table.importHandle(5);
  EXPECT_EQ(AIBinder_debugGetRefCount(local.get()), 2);

  std::vector<StrongBinder> handles;
  std::vector<StrongBinder> exports;
  t.table.close(&handles, &exports);
  ASSERT_EQ(handles.size(), 1u);
  EXPECT_EQ(handles[0].get(), handle.get());
  exports.clear();
  EXPECT_EQ(AIBinder_debugGetRefCount(local.get()), 1);

  std::vector<WireObject> objects;
  EXPECT_EQ(t.table.exportObjects(parcelOf({local.get()}), &objects), STATUS_DEAD_OBJECT);
  EXPECT_FALSE(t.table.importHandle(6));
  handles.clear();
  handle = StrongBinder();
  EXPECT_TRUE(t.released.empty());  // nothing to tell a peer that is gone
}

}  // namespace
}  // namespace binder_host::transport
