// The add-on families' connections: the enable decision, the area requests and the receipt.
#include "sim/addon/addon_data.h"

#include <cstdio>

namespace vexlor::sim::addon {
namespace {

// Indexed by the Family value. Each name is handed to open() as that family's connection name.
constexpr std::string_view kClientNames[kFamilies] = {"VEXLOR4_PMDG737_DATA", "VEXLOR4_PMDG747_DATA",
                                                      "VEXLOR4_PMDG777_DATA"};
// Indexed by family like the client names. Each format takes the request id, the message size and
// the first data dword, all as int.
constexpr const char* kReceivedLines[kFamilies] = {"737NGX Client Data Received: ID=%d, Size=%d, FirstDataDW=%d",
                                                   "747QOTS Client Data Received: ID=%d, Size=%d, FirstDataDW=%d",
                                                   "777X Client Data Received: ID=%d, Size=%d, FirstDataDW=%d"};
constexpr std::string_view kNg3Enabled = "PMDG 737NGXu offsets enabled";
constexpr std::string_view kNgxEnabled = "PMDG 737NGX offsets enabled";
constexpr std::string_view kEnabled747 = "PMDG 747 offsets enabled";
constexpr std::string_view kEnabled777 = "PMDG 777 offsets enabled";
// Passed unchanged on every client data request. The period is cast to Period at the call.
constexpr std::uint32_t kPeriodOnSet = 3;
constexpr std::uint32_t kFlagChanged = 1;

}  // namespace

// Closes only handles still open. With no link nothing can be closed.
AddonData::~AddonData() {
  for (auto& c : families_)
    if (c.handle != kNoHandle && deps_.link != nullptr) (void)deps_.link->close(c.handle);
}

void AddonData::aircraftLoaded(std::string_view fileName) {
  // Arms a one-time log of each family's next block under the first-after-load option bit. An
  // empty file name becomes no path, so families set to 0 do not connect.
  for (auto& c : families_) c.firstAfterLoad = true;
  check(fileName.empty() ? std::nullopt : std::optional<std::string_view>(fileName));
}

void AddonData::check(std::optional<std::string_view> aircraftPath) {
  for (std::size_t i = 0; i < kFamilies; ++i) {
    Connection& c = families_[i];
    // Owner and family are filled in on every check because the array starts zeroed. receive()
    // finds the instance only through owner.
    c.owner = this;
    c.family = static_cast<Family>(i);
    if (c.connected) continue;
    if (!shouldConnect(settings_.families[i], c.family, aircraftPath)) continue;
    connect(c);
  }
}

void AddonData::connect(Connection& c) {
  // Without a link nothing changes and connected stays false, so a later check retries.
  if (deps_.link == nullptr) return;
  const auto i = static_cast<std::size_t>(c.family);
  OpenParams params;
  params.name = kClientNames[i];
  params.configIndex = -1;
  const OpenResult opened = deps_.link->open(params);
  if (!opened.ok()) return;  // silently; the next aircraft load tries again
  c.handle = opened.handle;
  SimLink& link = *deps_.link;
  // Each area of this family is named, defined as one block of its size, and requested with the
  // request id equal to its client data id. findArea depends on that equality when blocks arrive.
  for (const AddonArea& a : addonAreas()) {
    if (a.family != c.family) continue;
    (void)link.mapClientDataNameToId(c.handle, a.name, a.clientDataId);
    (void)link.addToClientDataDefinition(c.handle, a.definitionId, 0, a.size, 0, 0);
    (void)link.requestClientData(c.handle, a.clientDataId, a.clientDataId, a.definitionId,
                                 static_cast<Period>(kPeriodOnSet), kFlagChanged, 0, 0, 0);
    // The 737 variants log their enable line once, at their last CDU area.
    if (a.name == "PMDG_NG3_CDU_1") log(kNg3Enabled);
    if (a.name == "PMDG_NGX_CDU_1") log(kNgxEnabled);
  }
  (void)link.callDispatch(c.handle, &AddonData::receive, &c);
  if (c.family == Family::B747) log(kEnabled747);
  if (c.family == Family::B777) log(kEnabled777);
  // Set even when individual map, define or request calls failed, since their results are ignored.
  c.connected = true;
}

void AddonData::poll() {
  if (deps_.link == nullptr) return;
  // Only connected families with a handle are dispatched, each with its own Connection as context.
  for (auto& c : families_)
    if (c.connected && c.handle != kNoHandle) (void)deps_.link->callDispatch(c.handle, &AddonData::receive, &c);
}

void AddonData::receive(const std::byte* data, std::uint32_t size, void* context) {
  auto* c = static_cast<Connection*>(context);
  // A null context, a connection never given an owner, or null data is dropped.
  if (c == nullptr || c->owner == nullptr || data == nullptr) return;
  c->owner->received(*c, RecvView(data, size));
}

void AddonData::received(Connection& c, const RecvView& view) {
  if (view.id() != RecvId::CLIENT_DATA) return;
  auto request = view.u32(recv::data::REQUEST_ID);
  if (!request) return;
  // With the client data bit every block is logged. Otherwise only the first after a load is
  // logged, and the flag clears only once a line is written.
  if (logOn(bits::kClientData) || (c.firstAfterLoad && logOn(bits::kFirstAfterLoad))) {
    char text[128];
    std::snprintf(text, sizeof text, kReceivedLines[static_cast<std::size_t>(c.family)], static_cast<int>(*request),
                  static_cast<int>(view.size()), view.i32(recv::data::DATA).value_or(0));
    log(text);
    c.firstAfterLoad = false;
  }
  const AddonArea* area = findArea(c.family, *request);
  // A message of no more than recv::data::DATA bytes carries no payload and is not copied.
  if (area == nullptr || view.size() <= recv::data::DATA || deps_.area == nullptr) return;
  auto block = view.slice(recv::data::DATA, view.size() - recv::data::DATA);
  // The copy into the read image is bracketed by beginUpdate and endUpdate.
  deps_.area->beginUpdate();
  copyBlock(*area, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(block.data()), block.size()),
            deps_.area->readImage());
  deps_.area->endUpdate();
}

void AddonData::closeClients() {
  for (auto& c : families_) {
    if (c.handle != kNoHandle && deps_.link != nullptr) (void)deps_.link->close(c.handle);
    c.handle = kNoHandle;
    // Clearing connected lets the next check reconnect.
    c.connected = false;  // a closed connection delivers nothing: the next check may reconnect
  }
}

}  // namespace vexlor::sim::addon
