// The host's side of the gauge linkage: fills a module's `Panels` slots and serves them.
#include "simhost/panels_host.h"


#include <cstring>

#include "platform/text.h"

namespace vexlor::simhost {

// The one instance the static slot functions reach. The newest constructor sets it, and only that
// same instance's destructor clears it, so destroying an older host leaves a newer one current.
PanelsHost* PanelsHost::current_ = nullptr;

namespace {

// Token 604 stands for the value the module reads each second; the host answers with its time.
constexpr std::int32_t kPresenceMarker = 1;

// Copies the pointer's bytes to `offset` in the table's raw byte array, because slots of different
// types share one buffer.
template <typename Fn>
void writeSlot(abi::PanelsTable& table, abi::PanelsSlot offset, Fn fn) {
  std::memcpy(table.bytes + offset, &fn, sizeof fn);
}

}  // namespace

PanelsHost::PanelsHost(PdkHost& pdk) : pdk_(pdk) { current_ = this; }

PanelsHost::~PanelsHost() {
  if (current_ == this) current_ = nullptr;
}

void PanelsHost::fill(abi::PanelsTable& table) {
  // Static, so the address stored in the table stays valid after fill returns.
  static const std::int32_t presence = kPresenceMarker;
  writeSlot(table, abi::kReadTokenVar, &PanelsHost::readTokenVar);
  writeSlot(table, abi::kFindLocalVar, &PanelsHost::findLocalVar);
  writeSlot(table, abi::kRegisterLocalVar, &PanelsHost::registerLocalVar);
  writeSlot(table, abi::kReadLocalVar, &PanelsHost::readLocalVar);
  writeSlot(table, abi::kWriteLocalVar, &PanelsHost::writeLocalVar);
  writeSlot(table, abi::kLocalVarName, &PanelsHost::localVarName);
  writeSlot(table, abi::kRegisterControlHook, &PanelsHost::registerControlHook);
  // This slot receives a pointer to data, not a function.
  writeSlot(table, abi::kEventListPresent, &presence);
  writeSlot(table, abi::kEventName, &PanelsHost::eventName);
  writeSlot(table, abi::kQueryService, &PanelsHost::queryService);
  writeSlot(table, abi::kEventCount, &PanelsHost::eventCount);
  writeSlot(table, abi::kEventIdAt, &PanelsHost::eventIdAt);
}

// Names match case-insensitively, so "efis mode" updates an existing "EFIS Mode". A new name is
// appended, and its index stays its id because entries are never removed.
int PanelsHost::setLocalVar(const std::string& name, double value) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < localVars_.size(); ++i) {
    if (platform::equalsIgnoreCase(localVars_[i].name, name)) {
      localVars_[i].value = value;
      return static_cast<int>(i);
    }
  }
  localVars_.push_back({name, value});
  return static_cast<int>(localVars_.size() - 1);
}

double PanelsHost::localVar(const std::string& name) const {
  std::lock_guard lock(mutex_);
  for (const auto& v : localVars_)
    if (platform::equalsIgnoreCase(v.name, name)) return v.value;
  return 0;
}

// Every record gets the PDK host's simulated time as its value.
void PanelsHost::readTokenVar(abi::TokenVarRecord* record) {
  if (record == nullptr || current_ == nullptr) return;
  record->value = current_->pdk_.GetSimTime();
}

// Returns the index setLocalVar handed out, or -1 when the name is absent.
int PanelsHost::findLocalVar(const char* name) {
  if (name == nullptr || current_ == nullptr) return -1;
  std::lock_guard lock(current_->mutex_);
  const auto& vars = current_->localVars_;
  for (std::size_t i = 0; i < vars.size(); ++i)
    if (platform::equalsIgnoreCase(vars[i].name, name)) return static_cast<int>(i);
  return -1;
}

int PanelsHost::registerLocalVar(const char* name) {
  if (name == nullptr || *name == 0 || current_ == nullptr) return -1;
  // findLocalVar releases the lock before setLocalVar takes it again, because std::mutex is not
  // recursive. An empty name gets -1.
  int id = findLocalVar(name);
  return id >= 0 ? id : current_->setLocalVar(name, 0);
}

double PanelsHost::readLocalVar(int id) {
  if (current_ == nullptr) return 0;
  std::lock_guard lock(current_->mutex_);
  const auto& vars = current_->localVars_;
  // Out-of-range ids, including -1 from a failed lookup, read as 0.
  return id >= 0 && static_cast<std::size_t>(id) < vars.size() ? vars[id].value : 0;
}

void PanelsHost::writeLocalVar(int id, double value) {
  if (current_ == nullptr) return;
  std::lock_guard lock(current_->mutex_);
  auto& vars = current_->localVars_;
  // Writes to unknown ids are dropped.
  if (id >= 0 && static_cast<std::size_t>(id) < vars.size()) vars[id].value = value;
}

const char* PanelsHost::localVarName(int id) {
  if (current_ == nullptr) return nullptr;
  std::lock_guard lock(current_->mutex_);
  const auto& vars = current_->localVars_;
  // Gives null for unknown ids.
  return id >= 0 && static_cast<std::size_t>(id) < vars.size() ? vars[id].name.c_str() : nullptr;
}

void PanelsHost::registerControlHook(abi::ControlHook hook) {
  // Release pairs with the acquire in controlHook(), so a thread that sees the hook also sees what
  // was written before it was registered.
  if (current_ != nullptr) current_->controlHook_.store(hook, std::memory_order_release);
}

const char16_t* PanelsHost::eventName(int eventId) {
  if (current_ == nullptr) return nullptr;
  // Searches by id, not by position; an unknown id gives null.
  for (const auto& e : current_->events_)
    if (e.id == eventId) return e.name.c_str();
  return nullptr;
}

int PanelsHost::queryService(const abi::Guid* service, void** out) {
  if (service == nullptr || out == nullptr || current_ == nullptr) return -1;
  // Only the PDK service provider is offered. For any other GUID, out is set to null so the caller
  // never reads an unset pointer.
  if (!(*service == abi::kPdkServiceProvider)) {
    *out = nullptr;
    return -1;
  }
  *out = static_cast<abi::IServiceProvider*>(&current_->pdk_);
  return 0;
}

int PanelsHost::eventCount() { return current_ ? static_cast<int>(current_->events_.size()) : 0; }

int PanelsHost::eventIdAt(int index) {
  // Out-of-range indexes give 0.
  if (current_ == nullptr || index < 0 || static_cast<std::size_t>(index) >= current_->events_.size()) return 0;
  return current_->events_[index].id;
}

}  // namespace vexlor::simhost
