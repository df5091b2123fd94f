// Shared Lua globals between PCs: records to the other PCs' plug-in hosts and from their clients, as UDP datagrams.
#include "net/lua_globals_link.h"

#include <algorithm>
#include <cstdlib>

namespace vexlor::net {

// Closes earlier sockets and targets first, so a second open replaces the whole setup; new sockets
// are stored only after both binds succeed, leaving the link closed on failure.
bool LuaGlobalsLink::open(const LuaGlobalsSettings& settings) {
  std::lock_guard guard(lock_);
  in_.close();
  out_.close();
  targets_.clear();
  auto at = platform::parseNetAddress(settings.bindAddress, static_cast<std::uint16_t>(settings.port));
  if (!at) return false;
  auto in = platform::bindUdp(*at);
  auto out = platform::bindUdp({0, 0});
  if (!in || !out) return false;
  in_ = in.take();
  out_ = out.take();
  // At most 8 targets are kept; entries whose port falls outside 1..65535 (a non-numeric one reads
  // as 0 through atoi) and hosts that do not parse are skipped without failing open.
  for (const auto& entry : settings.to) {
    if (targets_.size() == 8) break;
    std::string host = entry;
    int port = settings.toPort;
    if (const auto colon = entry.find(':'); colon != std::string::npos) {
      host = entry.substr(0, colon);
      port = std::atoi(entry.c_str() + colon + 1);
    }
    if (port < 1 || port > 65535) continue;
    if (auto to = platform::parseNetAddress(host, static_cast<std::uint16_t>(port))) targets_.push_back(*to);
  }
  return true;
}

void LuaGlobalsLink::close() {
  std::lock_guard guard(lock_);
  in_.close();
  out_.close();
  targets_.clear();
}

bool LuaGlobalsLink::isOpen() const {
  std::lock_guard guard(lock_);
  return in_.valid();
}

int LuaGlobalsLink::port() const {
  std::lock_guard guard(lock_);
  // Reports the port actually bound, which differs from settings.port when that was 0.
  return in_.valid() ? in_.localAddress().port : 0;
}

bool LuaGlobalsLink::send(std::span<const std::uint8_t> record) {
  std::lock_guard guard(lock_);
  if (!out_.valid() || record.size() > kMaxRecord) return false;
  bool whole = true;
  // Every target is tried even after one fails; with no targets the result is true.
  for (const auto& to : targets_) {
    const auto r = out_.sendTo(record.data(), record.size(), to);
    whole = whole && r.error == 0 && !r.wouldBlock && r.bytes == record.size();
  }
  return whole;
}

std::optional<std::vector<std::uint8_t>> LuaGlobalsLink::receive() {
  // One byte more than the largest record, so a datagram too long to be a record yields more than
  // kMaxRecord bytes and the caller can tell.
  std::uint8_t buffer[kMaxRecord + 1];
  platform::NetAddress from;
  std::lock_guard guard(lock_);
  if (!in_.valid()) return std::nullopt;
  const auto r = in_.receiveFrom(buffer, sizeof buffer, from);
  if (r.error != 0 || r.wouldBlock) return std::nullopt;
  return std::vector<std::uint8_t>(buffer, buffer + r.bytes);
}

}  // namespace vexlor::net
