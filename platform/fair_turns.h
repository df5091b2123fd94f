// Fair turns between the connections of one server thread: none runs far ahead of the others.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vexlor::platform {

/// Serving every ready connection once per loop pass is not fair by itself: which client is
/// ready when the loop looks depends on how the kernel schedules the client threads. So each
/// connection counts its turns, and one that is kLeadTurns ahead of the slowest active
/// connection waits (parked by the caller, asleep in its receive) until that one catches up;
/// its CPU goes to the others meanwhile. The lead lets the quick ones go on while a slow one
/// wakes, so the server rarely idles, and bounds how far apart any two get. A connection that
/// stops sending drops out at the next sweep (the caller sweeps while any is parked, every
/// millisecond or so) and rejoins level with the slowest, without credit for its absence.
/// One client alone, or clients that ask at rates less than kLeadTurns apart, never wait.
/// One thread.
class FairTurns {
 public:
  static constexpr std::uint64_t kLeadTurns = 16;

  /// A connection's standing, kept by the caller beside the connection (it must not move
  /// while active); `key` is the caller's name for it.
  struct Place {
    int key = -1;
    std::uint64_t turns = 0;
    bool active = false;  // the others may not run far ahead of it
    bool parked = false;
    bool seen = false;    // ready or served since the last sweep
  };

  /// Whether a ready connection may be served now. False: the caller parks it until
  /// wakeAllowed() names it.
  bool mayServe(Place& place) {
    if (!place.active) join(place);
    place.seen = true;
    if (place.turns >= slowest() + kLeadTurns) {
      // The first one parked starts the watch for connections that stopped sending: those
      // not seen from now until the next sweep drop out.
      if (parked_.empty()) {
        for (Place* p : active_) p->seen = false;
      }
      if (!place.parked) parked_.push_back(&place);
      place.parked = true;
      return false;
    }
    return true;
  }

  /// Records a turn taken.
  void served(Place& place) {
    ++place.turns;
    place.seen = true;
  }

  /// A connection went: forget it.
  void gone(Place& place) {
    std::erase(active_, &place);
    std::erase(parked_, &place);
    place.active = place.parked = false;
  }

  /// Drops the connections that were neither ready nor served since the first one was parked
  /// or since the last sweep.
  void sweep() {
    std::erase_if(active_, [](Place* p) {
      if (p->seen || p->parked) {
        p->seen = false;
        return false;
      }
      p->active = false;
      return true;
    });
  }

  /// Calls wake(key) for each parked connection that may go now, and forgets it as parked.
  template <typename Wake>
  void wakeAllowed(Wake wake) {
    if (parked_.empty()) return;
    const std::uint64_t floor = slowest();
    std::erase_if(parked_, [&](Place* p) {
      if (p->turns >= floor + kLeadTurns) return false;
      p->parked = false;
      wake(p->key);
      return true;
    });
  }

  [[nodiscard]] bool anyParked() const { return !parked_.empty(); }
  void clear() {
    for (Place* p : active_) p->active = p->parked = false;
    active_.clear();
    parked_.clear();
  }

 private:
  // Rejoins level with the slowest active connection: no credit for the time away.
  void join(Place& place) {
    if (!active_.empty()) place.turns = std::max(place.turns, slowest());
    place.active = true;
    place.seen = true;
    active_.push_back(&place);
  }
  std::uint64_t slowest() const {
    std::uint64_t least = UINT64_MAX;
    for (const Place* p : active_) least = std::min(least, p->turns);
    return least;
  }

  std::vector<Place*> active_;
  std::vector<Place*> parked_;
};

}  // namespace vexlor::platform
