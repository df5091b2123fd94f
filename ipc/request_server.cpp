// The request server: registration, endpoints, and which messages outside processes may send.
#include "ipc/request_server.h"

#include <cerrno>

namespace vexlor::ipc {

// queue_ and processor_ read options_, not the moved-from parameter; this works because options_
// is declared before them. The processor holds &atomNames_ before start() sets its table, and
// until then every atom lookup gives 0, so ProcessRequest reports the atom as unknown.
RequestServer::RequestServer(platform::Dispatcher& ui, OffsetArea& area, RequestServerOptions options)
    : ui_(ui),
      options_(std::move(options)),
      queue_(options_.allocator != nullptr ? *options_.allocator : heapNodeAllocator()),
      processor_({area, ui.clock(), queue_, &atomNames_, &mappings_, options_.extended, options_.log,
                  options_.readyCheck}),
      release_(ui, processor_) {}

RequestServer::~RequestServer() { stop(); }

platform::SysResult<bool> RequestServer::start() {
  using Result = platform::SysResult<bool>;
  // The user's table is opened only when none was passed in and none is open yet, so a second
  // start() reuses it.
  if (options_.atoms == nullptr && ownAtoms_ == nullptr) {
    auto opened = platform::AtomTable::openForUser();
    if (!opened) return Result::failure(opened.error(), opened.message());
    ownAtoms_ = std::make_unique<platform::AtomTable>(opened.take());
  }
  platform::AtomTable& atoms = options_.atoms != nullptr ? *options_.atoms : *ownAtoms_;
  atomNames_.table = &atoms;

  primary_ = atoms.registerMessage(kPrimaryMessageName);
  secondary_ = atoms.registerMessage(kSecondaryMessageName);
  // If only the secondary name registered, the swap moves it into primary_. For example, primary 0
  // and secondary 0xC123 become primary 0xC123 and secondary 0. The start fails only when both are
  // 0.
  if (primary_ == 0) std::swap(primary_, secondary_);
  if (primary_ == 0) return Result::failure(ENOSPC, "cannot register the IPC messages");

  std::string folder = options_.folder;
  if (folder.empty()) {
    auto found = platform::defaultEndpointFolder();
    if (!found) return Result::failure(found.error(), found.message());
    folder = found.take();
  }
  // Called by both endpoints when a connection closes, so that connection's mappings are released.
  auto gone = [this](std::uint64_t connection) { mappings_.dropConnection(connection); };
  auto module = platform::MessageEndpoint::listen(
      ui_, folder, kModuleWindowClass,
      [this](const platform::WindowMessage& m, const platform::PeerIdentity& p) {
        return fromOutside(m, p, kModuleWindowClass, kTagVxlrMain);
      },
      gone);
  if (!module) return Result::failure(module.error(), module.message());
  moduleEndpoint_ = module.take();
  // A failure to listen here is ignored and the start still succeeds.
  if (options_.serveSimulatorWindow) {
    auto simulator = platform::MessageEndpoint::listen(
        ui_, folder, kSimulatorWindowClass,
        [this](const platform::WindowMessage& m, const platform::PeerIdentity& p) {
          return fromOutside(m, p, kSimulatorWindowClass, kTagFs98Main);
        },
        gone);
    if (simulator) simulatorEndpoint_ = simulator.take();
  }
  return Result::success(true);
}

void RequestServer::stop() {
  // The endpoints close before the mappings are dropped. Resetting empty pointers does nothing, so
  // a second call is harmless.
  moduleEndpoint_.reset();
  simulatorEndpoint_.reset();
  mappings_.dropAll();
}

std::int64_t RequestServer::fromOutside(const platform::WindowMessage& message, const platform::PeerIdentity& peer,
                                        std::string_view windowClass, std::uint32_t sourceTag) {
  // Only the request messages and the identification query come from outside: the others
  // carry addresses in this process.
  if (message.message == kMsgIdentify) return kModuleIdentification;
  // Attach is answered before the request check because its number is not a registered message.
  if (message.message == kMsgAttachMapping) return attach(message, peer);
  if (!isRequestMessage(message.message)) return 0;
  // fromPeer_ and peerConnection_ hold only for this delivery. They tell handleMessage, which may
  // be reached through deliver, that the attached atom may be served.
  mappings_.setRequester(peer.connection, peer.uid);
  fromPeer_ = true;
  peerConnection_ = peer.connection;
  const std::int64_t result = options_.deliver
                                  ? options_.deliver(windowClass, message.message, message.wParam, message.lParam)
                                  : handleMessage(message.message, message.wParam, message.lParam, sourceTag);
  fromPeer_ = false;
  return result;
}

std::int64_t RequestServer::attach(const platform::WindowMessage& message, const platform::PeerIdentity& peer) {
  // A negative descriptor means none came with the message, and 0 tells the client it was refused.
  if (message.descriptor < 0) return 0;
  // Only an object sealed against shrinking: then no client can make the walk fault.
  auto memory = platform::SharedMemory::adoptSealed(message.descriptor, kMaxAttachedSize);
  if (!memory) return 0;
  // The client id of the log lines is the peer's process id, known once per connection.
  mappings_.attach(peer.connection, memory.take(), static_cast<std::uint32_t>(peer.pid));
  return kAttachedAtom;
}

std::int64_t RequestServer::handleMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam,
                                          std::uint32_t sourceTag) {
  if (isRequestMessage(message)) {
    // Only an outside sender can name the attached mapping. An in-process 0xFFFF goes to
    // ProcessRequest and the atom lookup.
    if (fromPeer_ && (wParam & 0xFFFFu) == kAttachedAtom) {
      if (const MappingCache::Attached* attached = mappings_.attached(peerConnection_)) {
        return processor_.ProcessAttached(attached->memory.data(), attached->memory.size(), attached->memory.sealed(),
                                          attached->clientId, static_cast<std::uint64_t>(lParam), sourceTag);
      }
    }
    // An in-process sender opens mappings of its own user.
    if (!fromPeer_) mappings_.setRequester(0, MappingCache::ownUid());
    return processor_.ProcessRequest(static_cast<std::uint32_t>(wParam), static_cast<std::uint64_t>(lParam),
                                     sourceTag);
  }
  // lParam is read as an address only for in-process messages, because fromOutside forwards only
  // request messages.
  auto* buffer = reinterpret_cast<std::uint8_t*>(lParam);
  switch (message) {
    case kMsgIdentify:
      return kModuleIdentification;
    case kMsgProcess64:
      // wParam is the buffer length. A null buffer or a zero length returns 0 without walking.
      return buffer == nullptr || wParam == 0 ? 0 : processor_.ProcessRequest64(buffer, wParam, 0);
    case kMsgProcess64Offset8:
      return buffer == nullptr || wParam == 0 ? 0 : processor_.ProcessRequest64(buffer, wParam, -1);
    default:
      return 0;
  }
}

}  // namespace vexlor::ipc
