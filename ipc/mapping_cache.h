// Client mappings kept open between requests, keyed by name and by the connection that uses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ipc/request_processor.h"
#include "platform/shared_memory.h"

namespace vexlor::ipc {

/// Serves MappingSource for the request server. Before each request the server names the
/// requesting connection and its user; only plain names owned by that user are opened. A cached
/// mapping is reused while its object keeps its name and size, else opened afresh.
class MappingCache final : public MappingSource {
 public:
  explicit MappingCache(std::size_t capacity = 16) : capacity_(capacity) {}

  /// The connection and user of the request about to be walked.
  void setRequester(std::uint64_t connection, std::uint32_t uid) {
    connection_ = connection;
    uid_ = uid;
  }
  /// A sealed object a connection passed once for all its requests; replaces the one it had.
  struct Attached {
    platform::SharedMemory memory;
    std::uint32_t clientId = 0;  ///< for the log lines, parsed once
  };
  void attach(std::uint64_t connection, platform::SharedMemory memory, std::uint32_t clientId);
  /// The object the connection attached, or null. No allocation, no system call.
  [[nodiscard]] const Attached* attached(std::uint64_t connection) const {
    auto found = attached_.find(connection);
    return found == attached_.end() ? nullptr : &found->second;
  }

  /// Unmaps everything a connection opened or attached (it has gone).
  void dropConnection(std::uint64_t connection);
  void dropAll() {
    entries_.clear();
    attached_.clear();
  }
  /// The user of this process, for requests sent from inside it.
  [[nodiscard]] static std::uint32_t ownUid() { return platform::currentUserId(); }
  [[nodiscard]] std::size_t cachedCount() const { return entries_.size() + attached_.size(); }

  MappedView map(std::string_view name) override;
  void unmap(const MappedView&) override {}

 private:
  struct Entry {
    std::string name;
    std::uint64_t connection = 0;
    std::uint64_t lastUse = 0;
    platform::SharedMemory memory;
  };

  std::size_t capacity_;
  std::uint64_t connection_ = 0;
  std::uint32_t uid_ = 0;
  std::uint64_t useCounter_ = 0;
  std::vector<Entry> entries_;
  std::unordered_map<std::uint64_t, Attached> attached_;
};

}  // namespace vexlor::ipc
