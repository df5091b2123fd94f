// simhost's SDL virtual joysticks, driven by "joy ..." commands and --joy, so input works without hardware.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dispatcher.h"

struct _SDL_Joystick;

namespace vexlor::simhost {

class VirtualJoysticks {
 public:
  explicit VirtualJoysticks(platform::Dispatcher& ui);
  ~VirtualJoysticks();
  VirtualJoysticks(const VirtualJoysticks&) = delete;
  VirtualJoysticks& operator=(const VirtualJoysticks&) = delete;

  /// Attaches "NAME:VID:PID:AXES:BUTTONS:HATS" (VID and PID hexadecimal); the answer names its id.
  bool attach(const std::string& device, std::string& answer);
  /// Runs a "joy ..." line: attach DEVICE|ID, detach ID, list, axis ID AXIS VALUE,
  /// button ID N down|up|press, hat ID N DIR. False with the reason in `answer` when refused.
  bool command(const std::string& line, std::string& answer);
  static constexpr const char* kUsage =
      "joy attach NAME:VID:PID:AXES:BUTTONS:HATS | joy attach ID | joy detach ID | joy list | "
      "joy axis ID X|Y|Z|U|V|R|S|T|0-7 -32768..32767 | joy button ID N down|up|press | "
      "joy hat ID N c|n|ne|e|se|s|sw|w|nw";

 private:
  struct Stick {
    std::string name;
    std::uint16_t vendor = 0, product = 0;
    int axes = 0, buttons = 0, hats = 0;
    _SDL_Joystick* handle = nullptr;  ///< null while detached
  };
  bool plug(Stick& stick, std::string& answer);
  void unplug(Stick& stick);
  Stick* find(const std::string& id, std::string& answer);

  platform::Dispatcher& ui_;
  bool ready_ = false;
  std::vector<Stick> sticks_;
};

}  // namespace vexlor::simhost
