// Several subsystems' control services offered to the control path as one.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "sim/controls/seams.h"

namespace vexlor::host {

/// Seen controls go to every member; a control to carry out goes to the members in the order they
/// were added until one carries it out.
class ChainedControlServices final : public controls::ControlServices {
 public:
  void add(std::unique_ptr<controls::ControlServices> services) {
    if (services) members_.push_back(std::move(services));
  }

  void simulatorClosing() override {
    for (auto& m : members_) m->simulatorClosing();
  }
  void mouseLookSeen(int32_t value) override {
    for (auto& m : members_) m->mouseLookSeen(value);
  }
  void trimOrThrottleSeen(uint32_t control, int32_t parameter) override {
    for (auto& m : members_) m->trimOrThrottleSeen(control, parameter);
  }
  void controlSeen(uint32_t control, int32_t parameter) override {
    for (auto& m : members_) m->controlSeen(control, parameter);
  }
  bool runMacro(uint32_t file, uint32_t macro, int32_t parameter) override {
    for (auto& m : members_) {
      if (m->runMacro(file, macro, parameter)) return true;
    }
    return false;
  }
  bool runLua(uint32_t plugin, uint32_t action, int32_t parameter) override {
    for (auto& m : members_) {
      if (m->runLua(plugin, action, parameter)) return true;
    }
    return false;
  }
  bool buttonFlag(int op, uint32_t joystick, uint32_t button) override {
    for (auto& m : members_) {
      if (m->buttonFlag(op, joystick, button)) return true;
    }
    return false;
  }
  bool addedControl(uint32_t control, int32_t parameter) override {
    for (auto& m : members_) {
      if (m->addedControl(control, parameter)) return true;
    }
    return false;
  }
  int queuePm(int queue, uint32_t value) override {
    for (auto& m : members_) {
      if (const int slot = m->queuePm(queue, value); slot >= 0) return slot;
    }
    return -1;
  }

 private:
  std::vector<std::unique_ptr<controls::ControlServices>> members_;
};

}  // namespace vexlor::host
