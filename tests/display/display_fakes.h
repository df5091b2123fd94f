// Fakes of the display's ports: the text call, the simulator's windows and the settings keys.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "log/display_ports.h"

namespace vexlor::log::testing {

// One recorded call to TextOut::text. The defaulted equality compares all four fields, so tests
// can compare whole vectors of calls with EXPECT_EQ. The seconds are compared exactly, so expected
// durations must be whole values such as 4 or 599.
struct SentText {
  std::uint32_t type;
  float seconds;
  std::uint32_t eventId;
  std::string text;
  bool operator==(const SentText&) const = default;
};

// Records calls in the order they arrive and never clears them itself, so each test case empties
// `sent` before acting. The text is copied into a std::string because the string_view it receives
// need not outlive the call.
class RecordingTextOut final : public TextOut {
 public:
  void text(std::uint32_t type, float seconds, std::uint32_t eventId, std::string_view text) override {
    sent.push_back({type, seconds, eventId, std::string(text)});
  }
  std::vector<SentText> sent;
};

class FakeWindows final : public SimWindows {
 public:
  struct Window {
    std::string title;
    bool docked;
    WindowPlacement where;
  };
  // Returns the first exact, case-sensitive title match in ascending handle order, because
  // std::map iterates by key.
  std::optional<FoundWindow> findByTitle(std::string_view title) override {
    for (auto& [handle, w] : windows)
      if (w.title == title) return FoundWindow{handle, w.docked};
    return std::nullopt;
  }
  // The count check keeps operator[] from adding an empty window for an unknown handle. An unknown
  // handle yields an empty title.
  std::string titleOf(std::uint64_t window) override { return windows.count(window) ? windows[window].title : ""; }
  std::optional<WindowPlacement> placement(std::uint64_t window) override {
    if (!windows.count(window)) return std::nullopt;
    return windows[window].where;
  }
  // operator[] creates a window with an empty title and docked false when the handle is unknown.
  // `placed` counts every call, so tests can count placements by resetting it and reading it back.
  void place(std::uint64_t window, const WindowPlacement& where) override {
    windows[window].where = where;
    ++placed;
  }
  // Empty unless a test sets it. The plug-in window test sets it to give percentages a frame.
  std::optional<WindowPlacement> mainPlacement() override { return main; }
  bool mainFullScreen() override { return fullScreen; }
  std::string mainTitle() override { return title; }
  void setMainTitle(std::string_view t) override { title = t; }
  void debugString(std::string_view text) override { debug.emplace_back(text); }

  std::map<std::uint64_t, Window> windows;
  bool fullScreen = false;
  std::optional<WindowPlacement> main;
  // Starting title of the main window. The title-bar test expects it back once the monitor gives
  // the bar up.
  std::string title = "Prepar3D";
  std::vector<std::string> debug;
  int placed = 0;
};

// Flattens section and key into one "section|key" string. Tests seed and inspect values under keys
// such as "Monitor|Display" or "Window.Message Window|NewDocked".
class MapStore final : public SettingsStore {
 public:
  std::optional<std::string> read(std::string_view section, std::string_view key) override {
    auto it = values.find(std::string(section) + "|" + std::string(key));
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  // Overwrites any earlier value for the same section and key.
  void write(std::string_view section, std::string_view key, std::string_view value) override {
    values[std::string(section) + "|" + std::string(key)] = std::string(value);
  }
  // Removing a key that is absent changes nothing, since erase by key simply removes zero entries.
  void remove(std::string_view section, std::string_view key) override {
    values.erase(std::string(section) + "|" + std::string(key));
  }
  std::map<std::string, std::string> values;
};

}  // namespace vexlor::log::testing
