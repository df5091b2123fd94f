// The request server: the "VXLRMAIN" and "FS98MAIN" endpoints, their messages, and the walk they start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ipc/deferred_queue.h"
#include "ipc/deferred_release.h"
#include "ipc/mapping_cache.h"
#include "ipc/request_processor.h"
#include "platform/atom_table.h"
#include "platform/dispatcher.h"
#include "platform/message_endpoint.h"
#include "platform/sys_result.h"

namespace vexlor::ipc {

inline constexpr std::string_view kPrimaryMessageName = "ZorarAve:IPC";
inline constexpr std::string_view kSecondaryMessageName = "DUDEVARIV:IPC";
inline constexpr std::string_view kModuleWindowClass = "VXLRMAIN";
inline constexpr std::string_view kSimulatorWindowClass = "FS98MAIN";
/// In-process request lists and the identification query.
inline constexpr std::uint32_t kMsgProcess64 = 1151;
inline constexpr std::uint32_t kMsgIdentify = 1152;
inline constexpr std::uint32_t kMsgProcess64Offset8 = 1154;
/// What message 1152 answers, wherever the module identifies itself ("VXL5").
inline constexpr std::int64_t kModuleIdentification = 0x56584C35;
/// From outside only, carrying a descriptor: the connection's request mapping, a sealed memory
/// object attached once for all its requests (above every window message number). The answer
/// is the atom that names it in this connection's requests, or 0 when refused.
inline constexpr std::uint32_t kMsgAttachMapping = 0x10001;
/// The atom of an attached mapping; the atom table never gives it out.
inline constexpr std::uint16_t kAttachedAtom = 0xFFFF;
/// The largest mapping a connection may attach.
inline constexpr std::size_t kMaxAttachedSize = 64u << 20;

/// What the module passes in; everything but the dispatcher, area and clock is optional.
struct RequestServerOptions {
  std::string folder;                          ///< endpoint folder; empty: the user's default
  platform::LogSink* log = nullptr;            ///< the walk's log lines; null: none
  std::function<void()> readyCheck;            ///< the ready-state check (not forced)
  ExtendedRequestHandler* extended = nullptr;  ///< the older weather interface
  NodeAllocator* allocator = nullptr;          ///< deferred nodes; null: the heap
  platform::AtomTable* atoms = nullptr;        ///< null: the user's table, opened by start()
  bool serveSimulatorWindow = true;            ///< also listen as "FS98MAIN" (tag 1)
  /// When set, request messages accepted from outside are handed to the window of that class
  /// (whose procedure calls handleMessage) instead of being walked directly, so subclassing
  /// sees them as it would see a SendMessage.
  std::function<std::int64_t(std::string_view windowClass, std::uint32_t message, std::uint64_t wParam,
                             std::int64_t lParam)>
      deliver;
};

/// The IPC service of the module: owns the walk, the deferred queue, the client mapping cache
/// and the two endpoints. Create, start() and stop() on the dispatcher's thread (or before its
/// loop runs). Requests from outside are served on that thread, one at a time.
class RequestServer {
 public:
  RequestServer(platform::Dispatcher& ui, OffsetArea& area, RequestServerOptions options = {});
  ~RequestServer();
  RequestServer(const RequestServer&) = delete;
  RequestServer& operator=(const RequestServer&) = delete;

  /// Registers the messages and starts listening. A failure to register both message names,
  /// or to listen as "VXLRMAIN", fails the start (the module then beeps and offers no IPC).
  /// "FS98MAIN" is best effort: another simulator may hold it.
  [[nodiscard]] platform::SysResult<bool> start();
  /// Closes the endpoints and unmaps every client mapping. Safe to call twice.
  void stop();

  /// The window procedure's part for this protocol, for callers inside the process:
  /// the registered messages, 1151 (lParam = buffer address, wParam = its length), 1152 and
  /// 1154. `sourceTag` is 0 for "VXLRMAIN" and 1 for "FS98MAIN". Others return 0.
  std::int64_t handleMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam,
                             std::uint32_t sourceTag = kTagVxlrMain);

  /// To be called on every simulator frame (any thread): releases synchronised writes.
  void onFrame() { release_.onFrame(); }

  [[nodiscard]] std::uint32_t primaryMessage() const { return primary_; }
  [[nodiscard]] std::uint32_t secondaryMessage() const { return secondary_; }
  RequestProcessor& processor() { return processor_; }
  MappingCache& mappings() { return mappings_; }

 private:
  class AtomAdapter final : public AtomNames {
   public:
    platform::AtomTable* table = nullptr;
    std::size_t atomName(std::uint16_t atom, char* buffer, std::size_t capacity) override {
      return table != nullptr ? table->atomName(atom, buffer, capacity) : 0;
    }
  };

  std::int64_t fromOutside(const platform::WindowMessage& message, const platform::PeerIdentity& peer,
                           std::string_view windowClass, std::uint32_t sourceTag);
  std::int64_t attach(const platform::WindowMessage& message, const platform::PeerIdentity& peer);
  bool isRequestMessage(std::uint32_t message) const {
    return message != 0 && (message == primary_ || message == secondary_);
  }

  platform::Dispatcher& ui_;
  RequestServerOptions options_;
  std::unique_ptr<platform::AtomTable> ownAtoms_;
  AtomAdapter atomNames_;
  DeferredWriteQueue queue_;
  MappingCache mappings_;
  RequestProcessor processor_;
  DeferredRelease release_;
  std::unique_ptr<platform::MessageEndpoint> moduleEndpoint_;
  std::unique_ptr<platform::MessageEndpoint> simulatorEndpoint_;
  std::uint32_t primary_ = 0;
  std::uint32_t secondary_ = 0;
  bool fromPeer_ = false;  // a message from outside is being delivered
  std::uint64_t peerConnection_ = 0;  // its connection
};

}  // namespace vexlor::ipc
