// object_table_fuzzer: a session's object table driven by the input against a model of the
// counts. Each input byte is a step of this side (send an object, drop a handle) or of the peer
// (send one back, let a return arrive, release, send a handle of its own, or lie: a release
// beyond the sends, of an id never given, a return of an id it never got). The table must keep
// each export exactly while the model says the peer may still name it, hold one reference for
// it meanwhile, give one handle per peer id with the counts it received and sent back, and refuse
// every lie. After a refusal the session would end: the input stops there, and closing the table
// must give back everything.
#include <android/binder_ibinder.h>

#include <vector>

#include "fuzz_expect.h"
#include "object_table_steps.h"
#include "recording_handle.h"
#include "transport/object_table.h"

namespace {

using namespace ::binder_host;
using namespace ::binder_host::transport;
using namespace ::ztchip_fuzz::object_table;

const AIBinder_Class* localClass() {
  static const AIBinder_Class* c = AIBinder_Class_define(
      "object_table_fuzzer.ILocal", [](void*) -> void* { return nullptr; }, [](void*) {},
      [](AIBinder*, transaction_code_t, const AParcel*, AParcel*) -> binder_status_t {
        return STATUS_OK;
      });
  return c;
}

constexpr int kObjects = 4;  // of this side, and of the peer

// One object of ours as the peer sees it, and what the table must do with it.
struct Export {
  uint64_t id = 0;
  uint32_t received = 0;  // by the peer's current handle
  uint32_t returned = 0;  // sent back by that handle
  int inFlight = 0;       // returns not yet arrived
  uint64_t sent = 0, announced = 0, seen = 0;
  bool alive() const { return sent != 0 || seen < announced; }
};

// A handle of ours to a peer object.
struct Import {
  std::vector<StrongBinder> refs;  // each receipt adds one; a drop lets them all go
  uint32_t received = 0;
  uint32_t returned = 0;
};

void run(const uint8_t* data, size_t size) {
  ztchip_fuzz::Input in(data, size);
  std::vector<WireRelease> released;
  ObjectTable table(
      [&](uint64_t id) -> ImportedBinder* { return new RecordingHandle(&table, id, &released); });
  std::vector<StrongBinder> locals;
  for (int i = 0; i < kObjects; ++i) {
    locals.push_back(StrongBinder::adopt(AIBinder_new(localClass(), nullptr)));
  }
  std::vector<Export> exports(kObjects);
  std::vector<Import> imports(kObjects);
  bool refused = false;

  while (in.restSize() > 0 && !refused) {
    const auto step = static_cast<Step>(in.byte() % kSteps);
    const int i = in.byte() % kObjects;
    Export& e = exports[i];
    Import& h = imports[i];
    const uint64_t peerId = 100 + i;
    switch (step) {
      case kStepSend: {
        AParcel parcel;
        FUZZ_EXPECT(AParcel_writeStrongBinder(&parcel, locals[i].get()) == STATUS_OK);
        std::vector<WireObject> objects;
        FUZZ_EXPECT(table.exportObjects(parcel, &objects) == STATUS_OK);
        FUZZ_EXPECT(objects.size() == 1 && objects[0].kind == kSenderObject);
        // One id per object for as long as the export lives.
        FUZZ_EXPECT(!e.alive() || objects[0].id == e.id);
        e.id = objects[0].id;
        ++e.received;
        ++e.sent;
        break;
      }
      case kStepSendBack:
        if (e.received == 0) break;
        ++e.returned;
        ++e.inFlight;
        break;
      case kStepReturnArrives: {
        if (e.inFlight == 0) break;
        std::vector<AParcel::Object> objects;
        FUZZ_EXPECT(table.importObjects({{0, kReceiverObject, e.id}}, &objects));
        FUZZ_EXPECT(objects.size() == 1 && objects[0].binder.get() == locals[i].get());
        --e.inFlight;
        ++e.seen;
        break;
      }
      case kStepRelease:
        if (e.received == 0) break;
        FUZZ_EXPECT(table.applyReleases({{e.id, e.received, e.returned}}));
        e.sent -= e.received;
        e.announced += e.returned;
        e.received = 0;
        e.returned = 0;
        break;
      case kStepPeerSends: {
        std::vector<AParcel::Object> objects;
        FUZZ_EXPECT(table.importObjects({{0, kSenderObject, peerId}}, &objects));
        FUZZ_EXPECT(objects.size() == 1);
        // The same peer object gives the same handle while one lives.
        if (!h.refs.empty()) FUZZ_EXPECT(objects[0].binder.get() == h.refs.front().get());
        h.refs.push_back(std::move(objects[0].binder));
        ++h.received;
        break;
      }
      case kStepReturnHandle: {
        if (h.refs.empty()) break;
        AParcel parcel;
        FUZZ_EXPECT(AParcel_writeStrongBinder(&parcel, h.refs.front().get()) == STATUS_OK);
        std::vector<WireObject> objects;
        FUZZ_EXPECT(table.exportObjects(parcel, &objects) == STATUS_OK);
        FUZZ_EXPECT(objects.size() == 1 && objects[0].kind == kReceiverObject &&
                    objects[0].id == peerId);
        ++h.returned;
        break;
      }
      case kStepDropHandle: {
        if (h.refs.empty()) break;
        released.clear();
        h.refs.clear();
        // Its release tells the peer every receipt and every send back of this handle.
        FUZZ_EXPECT(released.size() == 1 && released[0].id == peerId &&
                    released[0].count == h.received && released[0].returned == h.returned);
        h.received = 0;
        h.returned = 0;
        break;
      }
      case kStepLie: {
        const uint8_t kind = in.byte() % 4;
        std::vector<AParcel::Object> objects;
        if (kind == 0 && e.alive()) {  // more released than sent
          FUZZ_EXPECT(!table.applyReleases({{e.id, e.received + 1, 0}}));
        } else if (kind == 1) {  // an id never given
          FUZZ_EXPECT(!table.applyReleases({{9999, 1, 0}}));
        } else if (kind == 2) {  // a return of an id never given
          FUZZ_EXPECT(!table.importObjects({{0, kReceiverObject, 9999}}, &objects));
          FUZZ_EXPECT(objects.empty());
        } else if (kind == 3 && e.id != 0 && !e.alive()) {  // a return of an export now gone
          FUZZ_EXPECT(!table.importObjects({{0, kReceiverObject, e.id}}, &objects));
        } else {
          break;
        }
        refused = true;
        break;
      }
      default:
        break;
    }
    size_t alive = 0;
    for (int k = 0; k < kObjects; ++k) {
      alive += exports[k].alive() ? 1 : 0;
      // The table holds one reference while the export lives; `locals` holds the other.
      FUZZ_EXPECT(AIBinder_debugGetRefCount(locals[k].get()) == (exports[k].alive() ? 2 : 1));
    }
    FUZZ_EXPECT(table.exportCount() == alive);
  }

  std::vector<StrongBinder> handles;
  std::vector<StrongBinder> exported;
  table.close(&handles, &exported);
  exported.clear();
  handles.clear();
  for (Import& h : imports) h.refs.clear();
  for (const StrongBinder& local : locals) FUZZ_EXPECT(AIBinder_debugGetRefCount(local.get()) == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  run(data, size);
  return 0;
}
