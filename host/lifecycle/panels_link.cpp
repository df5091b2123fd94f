// Typed, null-safe access to the simulator's gauge linkage table `Panels`.
#include "host/lifecycle/panels_link.h"

#include <cstring>

namespace vexlor::host {

template <typename Fn>
Fn PanelsLink::slot(abi::PanelsSlot offset) const {
  // With no table, every slot reads as null.
  if (table_ == nullptr) return nullptr;
  Fn fn = nullptr;
  // The host writes the slots as raw pointers; copying avoids aliasing a byte array.
  std::memcpy(&fn, table_->bytes + offset, sizeof fn);
  return fn;
}

bool PanelsLink::present() const {
  if (table_ == nullptr) return false;
  // True when any byte of the table is nonzero; an all-zero table counts as absent.
  for (unsigned char b : table_->bytes)
    if (b != 0) return true;
  return false;
}

std::optional<double> PanelsLink::readTokenVar(std::int32_t token) const {
  auto fn = slot<abi::ReadTokenVarFn>(abi::kReadTokenVar);
  if (!fn) return std::nullopt;
  // The record is zeroed and its token set; the host function fills it and its value is returned,
  // so with the slot present there is always a value.
  abi::TokenVarRecord record{};
  record.token = token;
  fn(&record);
  return record.value;
}

int PanelsLink::findLocalVar(const char* name) const {
  auto fn = slot<abi::FindLocalVarFn>(abi::kFindLocalVar);
  // With a null name or no slot, returns -1 without calling.
  return fn && name ? fn(name) : -1;
}

int PanelsLink::registerLocalVar(const char* name) const {
  auto fn = slot<abi::RegisterLocalVarFn>(abi::kRegisterLocalVar);
  return fn && name ? fn(name) : -1;
}

std::optional<double> PanelsLink::readLocalVar(int id) const {
  auto fn = slot<abi::ReadLocalVarFn>(abi::kReadLocalVar);
  // A negative id gives nullopt without calling the host.
  if (!fn || id < 0) return std::nullopt;
  return fn(id);
}

bool PanelsLink::writeLocalVar(int id, double value) const {
  auto fn = slot<abi::WriteLocalVarFn>(abi::kWriteLocalVar);
  if (!fn || id < 0) return false;
  fn(id, value);
  return true;
}

std::optional<std::string> PanelsLink::localVarName(int id) const {
  auto fn = slot<abi::LocalVarNameFn>(abi::kLocalVarName);
  if (!fn || id < 0) return std::nullopt;
  const char* name = fn(id);
  if (name == nullptr) return std::nullopt;
  // The name is copied up to 256 characters, or to its zero if that comes first.
  return std::string(name, ::strnlen(name, 256));
}

bool PanelsLink::registerControlHook(abi::ControlHook hook) const {
  auto fn = slot<abi::RegisterControlHookFn>(abi::kRegisterControlHook);
  if (!fn) return false;
  fn(hook);
  return true;
}

bool PanelsLink::hasEventList() const {
  // All four slots must be non-null.
  return slot<void*>(abi::kEventListPresent) != nullptr && slot<abi::EventCountFn>(abi::kEventCount) &&
         slot<abi::EventIdAtFn>(abi::kEventIdAt) && slot<abi::EventNameFn>(abi::kEventName);
}

int PanelsLink::eventCount() const {
  auto fn = slot<abi::EventCountFn>(abi::kEventCount);
  return fn ? fn() : 0;
}

int PanelsLink::eventIdAt(int index) const {
  auto fn = slot<abi::EventIdAtFn>(abi::kEventIdAt);
  // Gives 0 without the slot.
  return fn ? fn(index) : 0;
}

std::optional<std::string> PanelsLink::eventName(int eventId) const {
  auto fn = slot<abi::EventNameFn>(abi::kEventName);
  if (!fn) return std::nullopt;
  const char16_t* wide = fn(eventId);
  if (wide == nullptr) return std::nullopt;
  std::string out;
  // At most 256 UTF-16 units are read.
  for (std::size_t i = 0; i < 256 && wide[i] != 0; ++i) {
    char32_t c = wide[i];
    // A surrogate pair joins into one code point: 0xD83D 0xDE00 gives 0x1F600, which is encoded
    // below as F0 9F 98 80; a high surrogate with no low one after it is encoded alone as three
    // bytes.
    if (c >= 0xD800 && c <= 0xDBFF && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void* PanelsLink::queryService(const abi::Guid& service) const {
  auto fn = slot<abi::QueryServiceFn>(abi::kQueryService);
  if (!fn) return nullptr;
  void* out = nullptr;
  // A non-negative result returns the provider written to out; a negative one returns null.
  return fn(&service, &out) >= 0 ? out : nullptr;
}

}  // namespace vexlor::host
