// simhost's SDL virtual joysticks, driven by "joy ..." commands and --joy, so input works without hardware.
#include "simhost/virtual_joysticks.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <sstream>

#include "platform/text.h"

namespace vexlor::simhost {
namespace {

constexpr std::uint64_t kPressMs = 200;  // long enough for a full button scan to see it

// Accepts only when the whole text is consumed, so "12a" and "" fail. Base 16 lets attach take
// "ABCD" without a prefix.
bool parseInt(const std::string& text, long& out, int base = 10) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtol(text.c_str(), &end, base);
  return *end == 0;
}

// A single letter maps to its position, so "R" gives 5. Otherwise a decimal 0 to 7 is accepted,
// and anything else gives -1.
int axisIndex(const std::string& text) {
  static const std::string kLetters = "XYZUVRST";  // SDL order: X Y Z Rx Ry Rz slider slider
  if (text.size() == 1) {
    const auto at = kLetters.find(platform::upperAscii(text[0]));
    if (at != std::string::npos) return static_cast<int>(at);
  }
  long n = 0;
  return parseInt(text, n) && n >= 0 && n < 8 ? static_cast<int>(n) : -1;
}

// Directions are matched exactly in lower case, so "N" gives -1.
int hatValue(const std::string& text) {
  static const std::pair<const char*, int> kHats[] = {
      {"c", SDL_HAT_CENTERED}, {"n", SDL_HAT_UP},   {"ne", SDL_HAT_RIGHTUP}, {"e", SDL_HAT_RIGHT},
      {"se", SDL_HAT_RIGHTDOWN}, {"s", SDL_HAT_DOWN}, {"sw", SDL_HAT_LEFTDOWN}, {"w", SDL_HAT_LEFT},
      {"nw", SDL_HAT_LEFTUP}};
  for (auto [name, value] : kHats)
    if (text == name) return value;
  return -1;
}

}  // namespace

VirtualJoysticks::VirtualJoysticks(platform::Dispatcher& ui) : ui_(ui) {
  // Lets SDL keep reporting joystick state while the process has no focused window.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  ready_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
  // With events ignored, joystick changes are not queued as SDL events.
  if (ready_) SDL_JoystickEventState(SDL_IGNORE);
}

VirtualJoysticks::~VirtualJoysticks() {
  // Detaches every still-attached stick before shutting the subsystem down.
  for (auto& s : sticks_) unplug(s);
  if (ready_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

bool VirtualJoysticks::plug(Stick& s, std::string& answer) {
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
  desc.naxes = static_cast<Uint16>(s.axes);
  desc.nbuttons = static_cast<Uint16>(s.buttons);
  desc.nhats = static_cast<Uint16>(s.hats);
  desc.vendor_id = s.vendor;
  desc.product_id = s.product;
  desc.name = s.name.c_str();
  // A negative device index means SDL refused, and SDL_GetError holds the reason.
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0) {
    answer = std::string("cannot attach: ") + SDL_GetError();
    return false;
  }
  // The open handle is what the axis, button and hat setters need.
  s.handle = SDL_JoystickOpen(index);
  if (s.handle == nullptr) {
    answer = std::string("cannot open: ") + SDL_GetError();
    return false;
  }
  // Centred, as a real stick rests.
  for (int a = 0; a < s.axes; ++a) SDL_JoystickSetVirtualAxis(s.handle, a, 0);
  return true;
}

void VirtualJoysticks::unplug(Stick& s) {
  if (s.handle == nullptr) return;
  // The instance id is read before closing, because device indexes can shift as sticks come and
  // go. The loop finds this stick's current index to detach it.
  const SDL_JoystickID id = SDL_JoystickInstanceID(s.handle);
  SDL_JoystickClose(s.handle);
  s.handle = nullptr;
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
}

bool VirtualJoysticks::attach(const std::string& device, std::string& answer) {
  if (!ready_) {
    answer = "joysticks unavailable";
    return false;
  }
  std::vector<std::string> parts;
  std::stringstream in(device);
  // Splitting on ':' means NAME cannot contain a colon, though blanks are allowed.
  for (std::string p; std::getline(in, p, ':');) parts.push_back(p);
  long vid = 0, pid = 0, axes = 0, buttons = 0, hats = 0;
  // For example, "Stick:1234:ABCD:3:12:1" gives vendor 0x1234, product 0xABCD, 3 axes, 12 buttons
  // and 1 hat.
  if (parts.size() != 6 || parts[0].empty() || !parseInt(parts[1], vid, 16) || !parseInt(parts[2], pid, 16) ||
      !parseInt(parts[3], axes) || !parseInt(parts[4], buttons) || !parseInt(parts[5], hats) || vid < 0 ||
      vid > 0xFFFF || pid < 0 || pid > 0xFFFF || axes < 0 || axes > 8 || buttons < 0 || buttons > 32 || hats < 0 ||
      hats > 4) {
    answer = "joy attach needs NAME:VID:PID:AXES(0-8):BUTTONS(0-32):HATS(0-4)";
    return false;
  }
  Stick s{parts[0], static_cast<std::uint16_t>(vid), static_cast<std::uint16_t>(pid), static_cast<int>(axes),
          static_cast<int>(buttons), static_cast<int>(hats), nullptr};
  // A stick that fails to plug is not kept, so ids count only successful attaches.
  if (!plug(s, answer)) return false;
  sticks_.push_back(std::move(s));
  // Ids are 1-based positions in sticks_. Detached sticks keep their slot, so ids never shift.
  answer = "joystick " + std::to_string(sticks_.size()) + " attached: " + sticks_.back().name;
  return true;
}

VirtualJoysticks::Stick* VirtualJoysticks::find(const std::string& id, std::string& answer) {
  long n = 0;
  // "1" is sticks_[0]; "0", a negative number or one past the end is refused.
  if (!parseInt(id, n) || n < 1 || static_cast<std::size_t>(n) > sticks_.size()) {
    answer = "no joystick " + id;
    return nullptr;
  }
  return &sticks_[static_cast<std::size_t>(n - 1)];
}

bool VirtualJoysticks::command(const std::string& line, std::string& answer) {
  std::vector<std::string> w;
  std::stringstream in(line);
  // Splits on whitespace. w[0] is the leading word, which is not checked, and w[1] is the verb.
  for (std::string p; in >> p;) w.push_back(p);
  if (w.size() < 2) {
    answer = kUsage;
    return false;
  }
  const std::string& verb = w[1];
  if (verb == "list") {
    answer.clear();
    for (std::size_t i = 0; i < sticks_.size(); ++i) {
      const auto& s = sticks_[i];
      // snprintf cuts a row that would exceed 199 characters, such as one with a long name.
      char row[200];
      std::snprintf(row, sizeof row, "%s%zu: %s %04X:%04X %d axes %d buttons %d hats%s", i ? "; " : "", i + 1,
                    s.name.c_str(), s.vendor, s.product, s.axes, s.buttons, s.hats, s.handle ? "" : " (detached)");
      answer += row;
    }
    // An empty list replaces the empty answer with this message.
    if (sticks_.empty()) answer = "no joysticks";
    return true;
  }
  if (verb == "attach" && w.size() >= 3) {
    long n = 0;
    // A numeric argument re-attaches a known stick by id; anything else is a new device
    // description.
    if (parseInt(w[2], n)) {
      Stick* s = find(w[2], answer);
      if (!s) return false;
      if (s->handle) {
        answer = "joystick " + w[2] + " is attached";
        return false;
      }
      if (!plug(*s, answer)) return false;
      answer = "joystick " + w[2] + " attached: " + s->name;
      return true;
    }
    // The name may hold blanks: everything after "attach".
    return attach(line.substr(line.find("attach") + 7), answer);
  }
  if (w.size() < 3) {
    answer = kUsage;
    return false;
  }
  // All remaining verbs name a stick by id. Detach also accepts a detached stick, since unplug
  // ignores a null handle.
  Stick* s = find(w[2], answer);
  if (!s) return false;
  if (verb == "detach") {
    unplug(*s);
    answer = "joystick " + w[2] + " detached";
    return true;
  }
  // Axis, button and hat all need an open handle.
  if (!s->handle) {
    answer = "joystick " + w[2] + " is detached";
    return false;
  }
  if (verb == "axis" && w.size() == 5) {
    const int axis = axisIndex(w[3]);
    long value = 0;
    // The axis must exist on this stick, so "Z" on a two-axis stick is refused; the value must fit
    // a Sint16.
    if (axis < 0 || axis >= s->axes || !parseInt(w[4], value) || value < -32768 || value > 32767) {
      answer = "joy axis ID AXIS VALUE: axis of this stick, value -32768..32767";
      return false;
    }
    SDL_JoystickSetVirtualAxis(s->handle, axis, static_cast<Sint16>(value));
    answer = "axis " + w[3] + " = " + w[4];
    return true;
  }
  if (verb == "button" && w.size() == 5) {
    long n = 0;
    if (!parseInt(w[3], n) || n < 0 || n >= s->buttons || (w[4] != "down" && w[4] != "up" && w[4] != "press")) {
      answer = "joy button ID N down|up|press";
      return false;
    }
    // "press" sets the button as "down" does, then schedules its release.
    SDL_JoystickSetVirtualButton(s->handle, static_cast<int>(n), w[4] == "up" ? 0 : 1);
    if (w[4] == "press") {
      _SDL_Joystick* handle = s->handle;
      const int button = static_cast<int>(n);
      // The timer captures the handle. When it fires, it releases the button only if some stick
      // still holds that handle, so a stick detached meanwhile is left alone.
      ui_.startTimer(kPressMs, [this, handle, button] {
        for (auto& stick : sticks_)
          if (stick.handle == handle) SDL_JoystickSetVirtualButton(handle, button, 0);
      }, false);
    }
    answer = "button " + w[3] + " " + w[4];
    return true;
  }
  if (verb == "hat" && w.size() == 5) {
    long n = 0;
    // A negative value marks an unknown direction name.
    const int value = hatValue(w[4]);
    if (!parseInt(w[3], n) || n < 0 || n >= s->hats || value < 0) {
      answer = "joy hat ID N c|n|ne|e|se|s|sw|w|nw";
      return false;
    }
    // n must be below the stick's hat count, so only 0 works on a one-hat stick.
    SDL_JoystickSetVirtualHat(s->handle, static_cast<int>(n), static_cast<Uint8>(value));
    answer = "hat " + w[3] + " " + w[4];
    return true;
  }
  answer = kUsage;
  return false;
}

}  // namespace vexlor::simhost
