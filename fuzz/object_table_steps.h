// The input of object_table_fuzzer: pairs of (step, object) bytes, a lie taking one more byte
// for its kind. The seed writer writes inputs from these names.
#pragma once

#include <cstdint>

namespace ztchip_fuzz::object_table {

enum Step : uint8_t {
  kStepSend,           // [object] we send one of ours
  kStepSendBack,       // [object] the peer sends it back (on its way)
  kStepReturnArrives,  // [object]
  kStepRelease,        // [object] the peer drops its handle
  kStepPeerSends,      // [object] the peer sends one of its own
  kStepReturnHandle,   // [object] we send a handle back to its owner
  kStepDropHandle,     // [object] our last reference to the handle goes
  kStepLie,            // [object][kind]: too many released, an unknown id, a return never given
  kSteps,
};

}  // namespace ztchip_fuzz::object_table
