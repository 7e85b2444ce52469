// Who keeps a place in the handshake when a newcomer finds them all taken.
#include "transport/handshake_places.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace binder_host::transport {
namespace {

// Plays scripted arrivals against HandshakePlaces and checks, after each one, whether the newcomer
// got in and whose place it took. Steps depend on those before them, since the places held so far
// decide the next outcome. A second test releases places by id and checks the counts left.
struct Step {
  const char* address;
  bool admitted;
  std::optional<uint64_t> displaced;  // by id: the n-th admitted, from 1
};

// Each table runs on places for 4 connections, 2 of one address.
TEST(HandshakePlacesTest, DisplacesTheOldestOfWhoeverHoldsMost) {
  // In the last table x holds 1, a holds 2 and 3, b holds 4. Then 5 from b displaces 2, 6 from a
  // displaces 4, and 7 from b displaces 3; x stays throughout, though it is the oldest.
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"an address past its share is refused, and displaces nobody",
       {{"a", true, {}}, {"a", true, {}}, {"a", false, {}}}},
      {"room: nobody is displaced", {{"a", true, {}}, {"b", true, {}}, {"c", true, {}}}},
      {"full: the oldest of the address holding most goes",
       {{"a", true, {}}, {"b", true, {}}, {"b", true, {}}, {"c", true, {}}, {"d", true, 2}}},
      {"of addresses holding equally many, the one whose oldest is oldest",
       {{"b", true, {}}, {"a", true, {}}, {"a", true, {}}, {"b", true, {}}, {"c", true, 1}}},
      {"a newcomer of an address that holds most displaces its own oldest",
       {{"a", true, {}}, {"b", true, {}}, {"c", true, {}}, {"d", true, {}}, {"a", true, 1}}},
      {"whoever holds fewer is never displaced by those holding more",
       {{"x", true, {}},
        {"a", true, {}},
        {"a", true, {}},
        {"b", true, {}},
        {"b", true, 2},
        {"a", true, 4},
        {"b", true, 3}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    HandshakePlaces places(4, 2);
    uint64_t id = 0;
    for (const Step& step : k.steps) {
      SCOPED_TRACE(step.address);
      // The id rises on every step, refused ones included, so a refusal in mid-table would shift
      // the ids expected after it.
      const HandshakePlaces::Admission admission = places.admit(++id, step.address);
      EXPECT_EQ(admission.admitted, step.admitted);
      // An empty optional must match too, so a refusal that displaced somebody would fail here.
      EXPECT_EQ(admission.displaced, step.displaced);
      EXPECT_LE(places.taken(), 4u);
    }
  }
}

TEST(HandshakePlacesTest, AReleasedPlaceIsFreeOnce) {
  HandshakePlaces places(2, 2);
  ASSERT_TRUE(places.admit(1, "a").admitted);
  ASSERT_TRUE(places.admit(2, "a").admitted);
  // Both places belong to "a", which is at its share of 2, so it is refused rather than displacing
  // its own oldest.
  EXPECT_FALSE(places.admit(3, "a").admitted);
  EXPECT_TRUE(places.release(1));
  EXPECT_FALSE(places.release(1));
  EXPECT_EQ(places.heldBy("a"), 1u);
  const HandshakePlaces::Admission again = places.admit(4, "a");
  EXPECT_TRUE(again.admitted);
  EXPECT_FALSE(again.displaced.has_value());
  // A displaced connection's place is gone with it: its own release later finds nothing.
  const HandshakePlaces::Admission newcomer = places.admit(5, "b");
  // "a" holds 2 and 4 by now, and 2 is the older.
  ASSERT_EQ(newcomer.displaced, std::optional<uint64_t>(2));
  EXPECT_FALSE(places.release(2));
  EXPECT_EQ(places.taken(), 2u);
  EXPECT_EQ(places.heldBy("b"), 1u);
}

}  // namespace
}  // namespace binder_host::transport
