// The places of connections in their handshake.
#include "transport/handshake_places.h"

#include <algorithm>
#include <cassert>

namespace binder_host::transport {

// Keeps a list of admitted connections in order of arrival beside a count for each address, and
// picks whom to displace from the two together. Both change in step: admit and release adjust the
// count with the list, and a count that drops to zero leaves the map. Reserving the full capacity
// here means admit's later push_back need not allocate, so it cannot throw after a connection has
// been displaced.
HandshakePlaces::HandshakePlaces(size_t capacity, size_t perAddress)
    : capacity_(capacity), perAddress_(perAddress) {
  held_.reserve(capacity_);
}

HandshakePlaces::Admission HandshakePlaces::admit(uint64_t id, const std::string& address) {
  Admission admission;
  if (heldBy(address) >= perAddress_) return admission;
  // What allocates comes first, so that a throw leaves everything as it was.
  Held entry{id, address};
  auto ofAddress = byAddress_.find(address);
  if (ofAddress == byAddress_.end()) ofAddress = byAddress_.emplace(address, 0).first;
  if (held_.size() >= capacity_) {
    size_t most = 0;
    for (const auto& [key, count] : byAddress_) most = std::max(most, count);
    // With A1, B2, A3, B4 held and the table full, a newcomer from C finds a highest count of 2
    // and displaces 1, the first entry whose address has it.
    const auto oldest = std::find_if(held_.begin(), held_.end(), [&](const Held& h) {
      return byAddress_.find(h.address)->second == most;
    });
    assert(oldest != held_.end());
    admission.displaced = oldest->id;
    if (oldest->address != address) {
      const auto of = byAddress_.find(oldest->address);
      if (--of->second == 0) byAddress_.erase(of);
    } else {
      // The entry stays even at zero, because `ofAddress` is used again below to count the
      // newcomer.
      --ofAddress->second;
    }
    held_.erase(oldest);
  }
  held_.push_back(std::move(entry));
  ++ofAddress->second;
  admission.admitted = true;
  return admission;
}

bool HandshakePlaces::release(uint64_t id) {
  const auto it =
      std::find_if(held_.begin(), held_.end(), [id](const Held& h) { return h.id == id; });
  // A displaced connection ends here when it is released later, so its place is not given back
  // twice.
  if (it == held_.end()) return false;
  const auto of = byAddress_.find(it->address);
  if (--of->second == 0) byAddress_.erase(of);
  held_.erase(it);
  return true;
}

size_t HandshakePlaces::heldBy(const std::string& address) const {
  const auto of = byAddress_.find(address);
  return of == byAddress_.end() ? 0 : of->second;
}

}  // namespace binder_host::transport
