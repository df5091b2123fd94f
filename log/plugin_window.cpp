// The message window as plug-ins place it and read its placement.
#include "log/plugin_window.h"

#include <algorithm>

namespace vexlor::log {
namespace {

constexpr std::string_view kMessageWindow = "SimConnect Message Window";
constexpr std::string_view kPluginDisplayWindow = "LUA display";
constexpr std::string_view kCreatingText = "INITIAL";

}  // namespace

std::optional<FoundWindow> PluginWindow::messageWindow() {
  return windows_ ? windows_->findByTitle(kMessageWindow) : std::nullopt;
}

PluginWindow::State PluginWindow::get() {
  State s;
  const auto found = messageWindow();
  if (!found) return s;
  const auto where = windows_->placement(found->handle);
  if (!where) return s;
  s.shown = found->docked ? 1 : -1;
  s.where = *where;
  return s;
}

bool PluginWindow::set(bool percent, int left, int top, int width, int height) {
  if (windows_ == nullptr) return false;
  WindowPlacement target{left, top, width, height};
  if (percent) {
    const auto main = windows_->mainPlacement();
    if (!main) return false;
    const int w = std::clamp(width, 0, 100), h = std::clamp(height, 0, 100);
    const int l = std::clamp(left, 0, 100 - w), t = std::clamp(top, 0, 100 - h);
    // Wide arithmetic: a large window times 100 stays exact.
    auto px = [](int total, int pct) { return static_cast<int>(static_cast<long long>(total) * pct / 100); };
    target = {main->left + px(main->width, l), main->top + px(main->height, t), px(main->width, w), px(main->height, h)};
  }
  auto found = messageWindow();
  if (!found && show_) {
    // Showing a text makes the simulator create its message window; it is cleared again at once.
    show_(kCreatingText);
    found = messageWindow();
    if (!found) found = messageWindow();
    show_("");
  }
  if (!found) {
    pending_ = target;
    return false;
  }
  windows_->place(found->handle, target);
  pending_.reset();
  return true;
}

void PluginWindow::beforePluginText() {
  if (!pending_ || windows_ == nullptr) return;
  if (auto found = windows_->findByTitle(kPluginDisplayWindow)) {
    windows_->place(found->handle, *pending_);
    pending_.reset();
  }
}

}  // namespace vexlor::log
