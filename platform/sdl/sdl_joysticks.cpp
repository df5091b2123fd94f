// Game controllers through SDL2's joystick API (real devices via the kernel's input layer).
#include <SDL2/SDL.h>

#include <map>
#include <mutex>

#include "platform/joysticks.h"

namespace vexlor::platform {
namespace {

// SDL's hat bits to hundredths of degrees clockwise from north; centred is all bits set.
std::uint32_t povOf(Uint8 hat) {
  // SDL gives each diagonal its own combined value, so it matches a single case. Centred and any
  // other bit combination fall to the default.
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return 0xFFFFFFFF;
  }
}

class SdlDevice final : public JoystickDevice {
 public:
  explicit SdlDevice(SDL_Joystick* joystick) : joystick_(joystick) {}
  ~SdlDevice() override { SDL_JoystickClose(joystick_); }

  // The state is refreshed here because events are ignored. A detached device returns false and
  // leaves state as it was.
  bool read(JoyState& state, bool) override {
    SDL_JoystickUpdate();
    if (!SDL_JoystickGetAttached(joystick_)) return false;
    std::int32_t* axes[8] = {&state.lX,  &state.lY,  &state.lZ,  &state.lRx, &state.lRy, &state.lRz,
                             &state.rglSlider[0], &state.rglSlider[1]};
    const int axisCount = SDL_JoystickNumAxes(joystick_);
    for (int i = 0; i < 8; ++i)
      *axes[i] = i < axisCount ? static_cast<std::int32_t>(SDL_JoystickGetAxis(joystick_, i)) + 32768 : 32767;
    const int hats = SDL_JoystickNumHats(joystick_);
    // At most 4 hats and 32 buttons are reported. A missing hat reads as centred, and a pressed
    // button reads as 0x80.
    for (int i = 0; i < 4; ++i) state.rgdwPOV[i] = i < hats ? povOf(SDL_JoystickGetHat(joystick_, i)) : 0xFFFFFFFF;
    const int buttons = SDL_JoystickNumButtons(joystick_);
    for (int i = 0; i < 32; ++i)
      state.rgbButtons[i] = i < buttons && SDL_JoystickGetButton(joystick_, i) ? 0x80 : 0;
    return true;
  }

 private:
  SDL_Joystick* joystick_;
};

// The mutex serialises devices(), open() and poll(), because each one rescans and rewrites
// indexOf_ and ids_.
class SdlJoysticks final : public JoystickSystem {
 public:
  SdlJoysticks() = default;
  ~SdlJoysticks() override { SDL_QuitSubSystem(SDL_INIT_JOYSTICK); }

  std::vector<JoystickInfo> devices() override {
    std::lock_guard lock(mutex_);
    return scan();
  }

  // Rescans first, so indexOf_[i] is the SDL index of list[i]. A GUID not present right now yields
  // null.
  std::unique_ptr<JoystickDevice> open(const Guid& guid) override {
    std::lock_guard lock(mutex_);
    const auto list = scan();
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].guid != guid) continue;
      SDL_Joystick* j = SDL_JoystickOpen(indexOf_[i]);
      if (j == nullptr) return nullptr;
      return std::make_unique<SdlDevice>(j);
    }
    return nullptr;
  }

  // Compares the devices present now with those of the previous call, keyed by SDL instance id.
  // The first call only records the devices and reports no change, and one call can report both
  // removals and arrivals.
  std::vector<DeviceChange> poll() override {
    std::lock_guard lock(mutex_);
    const auto list = scan();
    std::map<SDL_JoystickID, JoystickInfo> now;
    for (std::size_t i = 0; i < list.size(); ++i) now[ids_[i]] = list[i];
    std::vector<DeviceChange> changes;
    if (primed_) {
      for (const auto& [id, info] : known_)
        if (!now.contains(id)) changes.push_back({false, info});
      for (const auto& [id, info] : now)
        if (!known_.contains(id)) changes.push_back({true, info});
    }
    primed_ = true;
    known_ = std::move(now);
    return changes;
  }

 private:
  // The present devices, with their SDL indices and instance ids alongside (same order).
  std::vector<JoystickInfo> scan() {
    SDL_JoystickUpdate();  // also runs the drivers' hot-plug detection
    std::vector<JoystickInfo> list;
    indexOf_.clear();
    ids_.clear();
    // For example, two identical devices without a path get suffixes :0 and :1 in scan order, so
    // their paths, and therefore their GUIDs, follow enumeration order.
    std::map<std::string, int> twins;  // software devices without a path: count same-named ones
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
      JoystickInfo info;
      const char* name = SDL_JoystickNameForIndex(i);
      info.product = name ? name : "";
      info.vendor = SDL_JoystickGetDeviceVendor(i);
      info.productId = SDL_JoystickGetDeviceProduct(i);
      info.version = SDL_JoystickGetDeviceProductVersion(i);
      info.usage = SDL_JoystickGetDeviceType(i) == SDL_JOYSTICK_TYPE_GAMECONTROLLER ? kUsageGamePad : kUsageJoystick;
      const char* path = SDL_JoystickPathForIndex(i);
      if (path && *path) {
        info.path = path;
      } else {
        char own[96];
        std::snprintf(own, sizeof own, "virtual:%04x:%04x:%d", info.vendor, info.productId,
                      twins[info.product + std::to_string(info.vendor) + ":" + std::to_string(info.productId)]++);
        info.path = own;
      }
      // The device is opened briefly to read its serial and its axis, button and hat counts. If
      // the open fails, those fields keep their defaults.
      if (SDL_Joystick* j = SDL_JoystickOpen(i)) {
        const char* serial = SDL_JoystickGetSerial(j);
        info.serial = serial ? serial : "";
        info.axes = SDL_JoystickNumAxes(j);
        info.buttons = SDL_JoystickNumButtons(j);
        info.hats = SDL_JoystickNumHats(j);
        SDL_JoystickClose(j);
      }
      // The GUID is derived from vendor, product, serial and path, so the same device gets the
      // same GUID on every scan.
      info.guid = stableJoystickGuid(info.vendor, info.productId, info.serial, info.path);
      list.push_back(std::move(info));
      indexOf_.push_back(i);
      ids_.push_back(SDL_JoystickGetDeviceInstanceID(i));
    }
    return list;
  }

  std::mutex mutex_;
  std::vector<int> indexOf_;
  std::vector<SDL_JoystickID> ids_;
  std::map<SDL_JoystickID, JoystickInfo> known_;
  // False until the first poll() has recorded a baseline in known_.
  bool primed_ = false;
};

}  // namespace

std::unique_ptr<JoystickSystem> openSdlJoysticks() {
  // No window system is needed; state must flow while the simulator's window is not in front.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return nullptr;
  // States are read with SDL_JoystickUpdate in read() and scan() instead.
  SDL_JoystickEventState(SDL_IGNORE);  // states are polled; queued events would only pile up
  return std::make_unique<SdlJoysticks>();
}

}  // namespace vexlor::platform
