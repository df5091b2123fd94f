// The mapping cache: a small list searched by name, least recently used entry evicted.
#include "ipc/mapping_cache.h"

#include <algorithm>
#include <cerrno>

namespace vexlor::ipc {

// Entries are keyed by connection as well as name. Another connection's mapping of the same name
// stays cached.
void MappingCache::dropConnection(std::uint64_t connection) {
  std::erase_if(entries_, [connection](const Entry& entry) { return entry.connection == connection; });
  attached_.erase(connection);
}

void MappingCache::attach(std::uint64_t connection, platform::SharedMemory memory, std::uint32_t clientId) {
  attached_.insert_or_assign(connection, Attached{std::move(memory), clientId});
}

MappedView MappingCache::map(std::string_view name) {
  MappedView view;
  // A name that isn't plain is refused with EINVAL before the use counter moves or anything is
  // opened.
  if (!platform::SharedMemory::isPlainName(name)) {
    view.status = MappedView::Status::OpenFailed;
    view.error = EINVAL;
    return view;
  }
  // The counter rises once per accepted lookup, so a larger lastUse means a more recent use. The
  // eviction below relies on this order.
  ++useCounter_;
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    return entry.connection == connection_ && entry.name == name;
  });
  // A cached object that no longer keeps its name and size is dropped here and reopened below as a
  // miss.
  if (found != entries_.end() && !found->memory.stillCurrent()) {
    entries_.erase(found);
    found = entries_.end();
  }
  if (found == entries_.end()) {
    // The open is checked against the user set by setRequester. ENODATA becomes ViewFailed; any
    // other error becomes OpenFailed.
    auto opened = platform::SharedMemory::open(name, &uid_);
    if (!opened) {
      view.status = opened.error() == ENODATA ? MappedView::Status::ViewFailed : MappedView::Status::OpenFailed;
      view.error = opened.error();
      return view;
    }
    // Eviction follows a successful open only, so a failed open never costs a cached entry. The
    // entry with the smallest lastUse goes.
    if (entries_.size() >= capacity_) {
      entries_.erase(std::min_element(entries_.begin(), entries_.end(),
                                      [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; }));
    }
    entries_.push_back(Entry{std::string(name), connection_, 0, opened.take()});
    // The erase and push_back above can move elements, so the iterator is taken afresh from the
    // new last element.
    found = entries_.end() - 1;
  }
  found->lastUse = useCounter_;
  view.status = MappedView::Status::Ok;
  view.data = found->memory.data();
  view.size = found->memory.size();
  return view;
}

}  // namespace vexlor::ipc
