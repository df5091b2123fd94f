// The host's side of the gauge linkage: fills a module's `Panels` slots and serves them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <deque>
#include <vector>

#include "abi/panels_abi.h"
#include "simhost/pdk_host.h"

namespace vexlor::simhost {

/// One simulator event the event list offers: id (0x10000…) and UTF-16 name.
struct SimEvent {
  int id;
  std::u16string name;
};

/// Serves the `Panels` slots. The slots are plain C functions, so one instance is current.
class PanelsHost {
 public:
  explicit PanelsHost(PdkHost& pdk);
  ~PanelsHost();

  /// Writes every slot into `table` (the module's export).
  void fill(abi::PanelsTable& table);

  void setEvents(std::vector<SimEvent> events) { events_ = std::move(events); }
  /// Sets (creating) a local panel variable, as the loaded aircraft does.
  int setLocalVar(const std::string& name, double value);
  double localVar(const std::string& name) const;
  /// The control hook a module registered (null: none); the world calls it for every control.
  abi::ControlHook controlHook() const { return controlHook_.load(std::memory_order_acquire); }

 private:
  static PanelsHost* current_;
  static void readTokenVar(abi::TokenVarRecord* record);
  static int findLocalVar(const char* name);
  static int registerLocalVar(const char* name);
  static double readLocalVar(int id);
  static void writeLocalVar(int id, double value);
  static const char* localVarName(int id);
  static void registerControlHook(abi::ControlHook hook);
  static const char16_t* eventName(int eventId);
  static int queryService(const abi::Guid* service, void** out);
  static int eventCount();
  static int eventIdAt(int index);

  struct LocalVar {
    std::string name;
    double value;
  };
  PdkHost& pdk_;
  mutable std::mutex mutex_;
  std::deque<LocalVar> localVars_;  // deque: names handed out stay put
  std::vector<SimEvent> events_;
  std::atomic<abi::ControlHook> controlHook_{nullptr};  ///< registered from the module's link thread
};

}  // namespace vexlor::simhost
