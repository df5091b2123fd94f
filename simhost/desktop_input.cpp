// simhost's desktop: keyboard, pointer, mouse actions and gauge rectangles.
#include "simhost/desktop_input.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

#include "platform/text.h"

namespace vexlor::simhost {
namespace {

constexpr int kShift = 0x10, kCtrl = 0x11, kAlt = 0x12, kTab = 0x09, kWin = 0x5B, kMenu = 0x5D;
constexpr const char* kKeyUsage = "key [shift+|ctrl+|alt+|tab+|win+|menu+]NAME [down|up|press|hold MS]";
// mouseButton() indexes these tables by its button argument, 0 to 2.
constexpr std::uint32_t kButtonDown[3] = {0x0201, 0x0207, 0x0204};  // left, middle, right
constexpr std::uint32_t kButtonUp[3] = {0x0202, 0x0208, 0x0205};
constexpr std::uint32_t kMouseHWheel = 0x020E;
constexpr const char* kMouseUsage = "mouse move X Y | mouse wheel D | mouse down|up|double left|middle|right";
// The key-state word's button bits, as mouse messages carry them.
constexpr std::uint64_t kMkLeft = 0x1, kMkRight = 0x2, kMkMiddle = 0x10;

struct Named {
  const char* name;
  int code;
};
// Names that keyCode() matches case-insensitively and that nameOf() returns. Letters, digits,
// F1-F24 and Num0-Num9 are computed instead of listed here.
constexpr Named kNames[] = {{"Backspace", 8}, {"Tab", 9},     {"Enter", 13},    {"Shift", 16},   {"Ctrl", 17},
                            {"Alt", 18},      {"Pause", 19},  {"Esc", 27},      {"Space", 32},   {"PgUp", 33},
                            {"PgDn", 34},     {"End", 35},    {"Home", 36},     {"Left", 37},    {"Up", 38},
                            {"Right", 39},    {"Down", 40},   {"Ins", 45},      {"Del", 46},     {"Win", 91},
                            {"Menu", 93},     {"Num*", 106},  {"Num+", 107},    {"Num-", 109},   {"Num.", 110},
                            {"Num/", 111}};

}  // namespace

DesktopInput::DesktopInput(platform::Dispatcher& ui, platform::WindowSystem& windows, platform::WindowHandle main,
                           std::function<void(const std::string&)> report)
    : ui_(ui), windows_(windows), main_(main), report_(std::move(report)) {}

// Single letters and digits give their uppercase character ("g" gives 71), "F1"-"F24" give 112-135
// ("F12" gives 123), and "Num0"-"Num9" give 96-105. Everything else comes from kNames. A lone "F"
// is taken as the letter, and "F0" or "Fred" fall through to the table.
int DesktopInput::keyCode(std::string_view name) {
  if (name.size() == 1) {
    const char c = platform::upperAscii(name[0]);
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  }
  if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
    const int n = std::atoi(std::string(name.substr(1)).c_str());
    if (n >= 1 && n <= 24) return 111 + n;
  }
  if (name.size() == 4 && platform::equalsIgnoreCase(name.substr(0, 3), "Num") && name[3] >= '0' && name[3] <= '9')
    return 96 + (name[3] - '0');
  for (const auto& n : kNames)
    if (platform::equalsIgnoreCase(name, n.name)) return n.code;
  return 0;
}

// Inverse of keyCode() for letters, digits, F keys and kNames. Number-pad digits are not in
// kNames, so 101 comes back as "101" rather than "Num5".
std::string DesktopInput::nameOf(int code) {
  if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return std::string(1, static_cast<char>(code));
  if (code >= 112 && code <= 135) return "F" + std::to_string(code - 111);
  for (const auto& n : kNames)
    if (n.code == code) return n.name;
  return std::to_string(code);
}

// Out-of-range codes read as up rather than indexing past the array.
bool DesktopInput::keyDown(int k) const { return k >= 0 && k < 256 && down_[static_cast<std::size_t>(k)].load(); }

void DesktopInput::key(int k, bool down, bool repeat) {
  // The state changes when the window gets the message, as the keyboard state does for a thread.
  ui_.post([this, k, down, repeat] {
    // Alt counts as held for the Alt press itself, since the state array is only updated on the
    // next line.
    const bool alt = down_[kAlt].load() || (k == kAlt && down);
    // exchange stores the new state and returns the old one, which decides bit 30 below.
    const bool was = down_[static_cast<std::size_t>(k & 0xFF)].exchange(down);
    // The parameter holds a count of 1 in bit 0 and the scan code from bit 16. Bit 24 is set for
    // codes 33-46 (PgUp to Del), bit 29 while Alt is held, bit 30 when the key was already down,
    // repeats or is released, and bit 31 on release.
    std::int64_t l = 1 | (std::int64_t{platform::scanCodeOf(static_cast<std::uint16_t>(k))} << 16);
    if (k >= 33 && k <= 46) l |= std::int64_t{1} << 24;
    if (alt) l |= std::int64_t{1} << 29;
    if (was || repeat || !down) l |= std::int64_t{1} << 30;
    if (!down) l |= std::int64_t{1} << 31;
    // Alt held, or an Alt press or release itself, makes this the system key message instead of
    // the plain one.
    const std::uint32_t id = alt || k == kAlt ? (down ? platform::kWmSysKeyDown : platform::kWmSysKeyUp)
                                              : (down ? platform::kWmKeyDown : platform::kWmKeyUp);
    (void)windows_.send(main_, {id, static_cast<std::uint64_t>(k), l});
  });
}

int DesktopInput::sendKeys(std::span<const platform::KeyRecord> records) {
  // Each record is posted through key(). The count returned is of records posted, not of messages
  // delivered.
  for (const auto& r : records) key(r.virtualKey, !r.up);
  return static_cast<int>(records.size());
}

std::optional<platform::Point> DesktopInput::pointer() {
  std::lock_guard lock(mutex_);
  return pointer_;
}

bool DesktopInput::movePointer(int x, int y) {
  std::lock_guard lock(mutex_);
  // Clamped to the one screen: (-5, 2000) becomes (0, 1079).
  pointer_ = {std::clamp(x, 0, kScreen.width - 1), std::clamp(y, 0, kScreen.height - 1)};
  return true;
}

std::int64_t DesktopInput::pointerParam() const {
  std::lock_guard lock(mutex_);
  // y goes in the high 16 bits and x in the low; movePointer()'s clamp keeps both non-negative and
  // within 16 bits.
  return (static_cast<std::int64_t>(pointer_.y) << 16) | (pointer_.x & 0xFFFF);
}

bool DesktopInput::mouseButton(int button, bool down) {
  if (button < 0 || button > 2) return false;
  mouseMessage(down ? kButtonDown[button] : kButtonUp[button], 0, pointerParam());
  return true;
}

bool DesktopInput::mouseWheel(int delta, bool horizontal) {
  // The delta goes into the high 16 bits of wParam as a 16-bit value, so -120 becomes 0xFF88
  // there.
  mouseMessage(horizontal ? kMouseHWheel : platform::kWmMouseWheel,
               static_cast<std::uint64_t>(static_cast<std::uint16_t>(delta)) << 16, pointerParam());
  return true;
}

bool DesktopInput::showPointer(bool show) {
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    changed = shown_ != show;
    shown_ = show;
  }
  // The report runs after the lock is released, and only when the state actually changed.
  if (changed && report_) report_(show ? "mouse pointer shown" : "mouse pointer hidden");
  return true;
}

bool DesktopInput::gaugeMouse(std::uint32_t rectangle, int clickType) {
  for (const auto& g : gauges_) {
    // The first rectangle with the id wins. Its click runs later on the dispatcher, not inside
    // this call.
    if (g.id != rectangle) continue;
    if (report_) report_("gauge rectangle x" + platform::formatText("%X", rectangle) + " (" + g.name + ") clicked, type " +
                         std::to_string(clickType));
    if (g.click) ui_.post(g.click);
    return true;
  }
  return false;
}

void DesktopInput::mouseMessage(std::uint32_t id, std::uint64_t wParam, std::int64_t lParam) {
  // Captures by value and sends on the dispatcher, so every message reaches the window from that
  // thread.
  ui_.post([this, id, wParam, lParam] { (void)windows_.send(main_, {id, wParam, lParam}); });
}

bool DesktopInput::command(const std::string& line, std::string& answer) {
  std::istringstream in(line);
  std::string verb, what;
  in >> verb >> what;
  if (verb == "key") {
    std::vector<int> modifiers;
    std::string name = what;
    // Splits leading "mod+" words off the name: "ctrl+shift+F1" gives modifiers Ctrl, Shift and
    // the name "F1". A '+' as the last character stays in the name, so "Num+" and "shift+Num+"
    // keep "Num+".
    for (auto plus = name.find('+'); plus != std::string::npos && plus + 1 < name.size(); plus = name.find('+')) {
      const std::string mod = name.substr(0, plus);
      name.erase(0, plus + 1);
      const int m = platform::equalsIgnoreCase(mod, "shift") ? kShift
                    : platform::equalsIgnoreCase(mod, "ctrl") ? kCtrl
                    : platform::equalsIgnoreCase(mod, "alt")  ? kAlt
                    : platform::equalsIgnoreCase(mod, "tab")  ? kTab
                    : platform::equalsIgnoreCase(mod, "win")  ? kWin
                    : platform::equalsIgnoreCase(mod, "menu") ? kMenu
                                                              : 0;
      if (m == 0) {
        answer = kKeyUsage;
        return false;
      }
      modifiers.push_back(m);
    }
    const int code = keyCode(name);
    std::string mode = "press";
    in >> mode;
    long holdMs = 0;
    // Only hold takes a duration, 0 to 60000 ms; a missing or out-of-range duration is a usage
    // error.
    const bool badHold = mode == "hold" && !(in >> holdMs && holdMs >= 0 && holdMs <= 60000);
    if (code == 0 || badHold || (mode != "down" && mode != "up" && mode != "press" && mode != "hold")) {
      answer = kKeyUsage;
      return false;
    }
    // Every mode but up presses the modifiers first, in the order written, and then the key. The
    // releases below go key first, then the modifiers in reverse.
    if (mode != "up") {
      for (int m : modifiers) key(m, true);
      key(code, true);
    }
    if (mode == "hold") {
      // Held keys repeat, as a keyboard's do: every 100 ms until the release.
      auto remaining = std::make_shared<long>(holdMs);
      auto timer = std::make_shared<platform::TimerId>(0);
      *timer = ui_.startTimer(100, [this, code, modifiers, remaining, timer] {
        *remaining -= 100;
        // Hold 250 repeats at the 100 and 200 ms ticks and releases at 300; hold 0 releases on the
        // first tick without a repeat.
        if (*remaining > 0) {
          key(code, true, true);
          return;
        }
        ui_.killTimer(*timer);
        key(code, false);
        for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) key(*m, false);
      });
    } else if (mode != "down") {
      key(code, false);
      for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) key(*m, false);
    }
    answer = "key " + what + " " + mode;
    return true;
  }
  if (verb == "mouse") {
    if (what == "move") {
      int x = 0, y = 0;
      if (!(in >> x >> y)) {
        answer = kMouseUsage;
        return false;
      }
      (void)movePointer(x, y);
      // A set-cursor message comes first, with the main window in wParam and the mouse-move id in
      // the high word of lParam. The move itself carries the coordinates as typed, masked to 16
      // bits, while the stored pointer is clamped.
      mouseMessage(platform::kWmSetCursor, main_, std::int64_t{platform::kWmMouseMove} << 16 | 1);
      mouseMessage(platform::kWmMouseMove, 0, (std::int64_t{y & 0xFFFF} << 16) | (x & 0xFFFF));
      answer = "mouse at " + std::to_string(x) + "," + std::to_string(y);
      return true;
    }
    if (what == "wheel") {
      int d = 0;
      if (!(in >> d) || d < -32768 || d > 32767) {
        answer = kMouseUsage;
        return false;
      }
      // Unlike mouseWheel(), this wheel message carries 0 as lParam rather than the pointer
      // position.
      mouseMessage(platform::kWmMouseWheel, static_cast<std::uint64_t>(static_cast<std::uint16_t>(d)) << 16, 0);
      answer = "mouse wheel " + std::to_string(d);
      return true;
    }
    if (what == "down" || what == "up" || what == "double") {
      std::string button;
      in >> button;
      const bool down = what == "down";
      const bool twice = what == "double";
      // Button messages carry the pointer's place in the window and the buttons held.
      const platform::Point at = pointer().value_or(platform::Point{0, 0});
      const std::int64_t place = (std::int64_t{at.y & 0xFFFF} << 16) | (at.x & 0xFFFF);
      if (button == "left") {
        mouseMessage(twice  ? platform::kWmLButtonDblClk
                     : down ? platform::kWmLButtonDown
                            : platform::kWmLButtonUp,
                     down || twice ? kMkLeft : 0, place);
      } else if (button == "right") {
        mouseMessage(twice  ? platform::kWmRButtonDblClk
                     : down ? platform::kWmRButtonDown
                            : platform::kWmRButtonUp,
                     down || twice ? kMkRight : 0, place);
      } else if (button == "middle") {
        if (twice) {
          mouseMessage(platform::kWmMButtonDblClk, kMkMiddle, place);
        } else if (down) {
          // A middle press is preceded by a parent-notify message with the button-down id in
          // wParam. A release is preceded by a set-cursor message like the one sent before moves.
          mouseMessage(platform::kWmParentNotify, platform::kWmMButtonDown, place);
          mouseMessage(platform::kWmMButtonDown, kMkMiddle, place);
        } else {
          mouseMessage(platform::kWmSetCursor, main_, std::int64_t{platform::kWmMButtonUp} << 16 | 1);
          mouseMessage(platform::kWmMButtonUp, 0, place);
        }
      } else {
        answer = kMouseUsage;
        return false;
      }
      answer = "mouse " + what + " " + button;
      return true;
    }
    answer = kMouseUsage;
    return false;
  }
  if (verb == "window" && what == "size") {
    int w = 0, h = 0;
    // Both sides must be 1 to 100000, and the rectangle is placed at 0, 0.
    if (!(in >> w >> h) || w < 1 || h < 1 || w > 100000 || h > 100000) {
      answer = "window size W H";
      return false;
    }
    (void)windows_.setRect(main_, {0, 0, w, h});
    answer = "window " + std::to_string(w) + "x" + std::to_string(h);
    return true;
  }
  if (verb == "gauges") {
    // Appends each rectangle as "x<hex id> name; ". With no rectangles nothing is appended, and
    // the command still succeeds.
    for (const auto& g : gauges_) answer += platform::formatText("x%X %s; ", g.id, g.name);
    return true;
  }
  // Any other verb, including "window" without "size", is refused.
  answer = "unknown input command";
  return false;
}

}  // namespace vexlor::simhost
