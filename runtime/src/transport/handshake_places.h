// The places of TCP connections in their handshake (TLS and join), and who gives one up when a
// newcomer finds them all taken. Each place costs the server a thread for a bounded time, so
// there are few, and strangers who need no certificate to hold one must not keep others out.
//
// The policy: at most `capacity` places, at most `perAddress` of them held by one address (see
// shareKeyOf). A connection from an address that holds its share is refused at once: that
// address keeps out only itself. When every place is taken, the newcomer displaces the oldest
// connection of the address that holds the most places (of addresses holding equally many, the
// one whose oldest connection is oldest). So whoever holds places from a few addresses loses
// them to every newcomer, and a connection loses its place only to addresses that hold no more
// places than its own. OpenSSH's MaxStartups drops newcomers at random once full; nginx and
// HAProxy bound connections per source and time their handshakes out; here the full table
// drops the connections of whoever holds most, which lets a newcomer in whenever the places are
// held from fewer addresses than there are places.
//
// Thread: none of its own; its owner locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace binder_host::transport {

class HandshakePlaces {
 public:
  HandshakePlaces(size_t capacity, size_t perAddress);

  struct Admission {
    bool admitted = false;
    std::optional<uint64_t> displaced;  // the connection whose place the newcomer took
  };
  // A place for connection `id` from `address`; ids grow with time, so the smallest is the
  // oldest. May throw std::bad_alloc, and then changes nothing.
  Admission admit(uint64_t id, const std::string& address);
  // Its connection joined, closed, timed out or was displaced: its place is free. False when it
  // held none (any more).
  bool release(uint64_t id);

  size_t taken() const { return held_.size(); }
  size_t heldBy(const std::string& address) const;

 private:
  struct Held {
    uint64_t id;
    std::string address;
  };
  const size_t capacity_;
  const size_t perAddress_;
  std::vector<Held> held_;                   // oldest first
  std::map<std::string, size_t> byAddress_;  // no zero entries
};

}  // namespace binder_host::transport
