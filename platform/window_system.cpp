// Windows of one user-interface thread: class-named endpoints with procedures, subclassing, send and post.
#include "platform/window_system.h"

#include "platform/text.h"

namespace vexlor::platform {

// The entry is stored before WM_CREATE goes out, so the procedure handling WM_CREATE can already
// call title(), rect() or subclass() on its own handle. Handles rise by one from 0x10000, so the
// first window gets 0x10000 and the next 0x10001.
WindowHandle WindowSystem::create(std::string_view className, std::string_view title, WindowProc proc) {
  WindowHandle handle;
  {
    std::lock_guard lock(mutex_);
    handle = nextHandle_++;
    windows_[handle] = {std::string(className), std::string(title), std::make_shared<WindowProc>(std::move(proc)), WindowRect{}};
  }
  // Sent after the lock's scope ends, because send looks the procedure up through procOf, which
  // locks mutex_ again; a std::mutex already held by this thread would deadlock.
  send(handle, {kWmCreate, 0, 0});
  return handle;
}

void WindowSystem::destroy(WindowHandle window) {
  // A second destroy of the same handle returns here, since the entry is already gone, so no
  // second WM_DESTROY is sent.
  if (procOf(window) == nullptr) return;
  send(window, {kWmDestroy, 0, 0});
  std::lock_guard lock(mutex_);
  windows_.erase(window);
}

WindowHandle WindowSystem::find(std::string_view className) const {
  std::lock_guard lock(mutex_);
  WindowHandle found = 0;
  const std::string wanted(className);
  for (const auto& [handle, entry] : windows_)
    if (equalsIgnoreCase(entry.className, wanted) && (found == 0 || handle < found)) found = handle;
  return found;
}

std::string WindowSystem::className(WindowHandle window) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  return it == windows_.end() ? std::string() : it->second.className;
}

std::string WindowSystem::title(WindowHandle window) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  return it == windows_.end() ? std::string() : it->second.title;
}

WindowHandle WindowSystem::findTitled(std::string_view className, std::string_view title) const {
  std::lock_guard lock(mutex_);
  WindowHandle found = 0;
  const std::string wanted(className);
  for (const auto& [handle, entry] : windows_)
    if (equalsIgnoreCase(entry.className, wanted) && entry.title == title &&
        (found == 0 || handle < found))
      found = handle;
  return found;
}

bool WindowSystem::setTitle(WindowHandle window, std::string_view title) {
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return false;
    // The title is stored and the lock released before WM_SETTEXT, so a procedure calling title()
    // reads the new text without deadlocking.
    it->second.title = title;
  }
  (void)send(window, {kWmSetText, 0, 0});
  return true;
}

std::optional<WindowRect> WindowSystem::rect(WindowHandle window) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return std::nullopt;
  return it->second.rect;
}

bool WindowSystem::setRect(WindowHandle window, const WindowRect& rect) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return false;
  it->second.rect = rect;
  return true;
}

WindowProc WindowSystem::subclass(WindowHandle window, WindowProc proc) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return {};
  WindowProc previous = *it->second.proc;
  // A fresh holder: a message being handled keeps the procedure it started with.
  it->second.proc = std::make_shared<WindowProc>(std::move(proc));
  return previous;
}

// Hands out a copy of the shared holder rather than a reference into the map, so a procedure that
// is running stays alive even if subclass or destroy drops the entry's reference meanwhile.
std::shared_ptr<WindowProc> WindowSystem::procOf(WindowHandle window) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : it->second.proc;
}

std::int64_t WindowSystem::send(WindowHandle window, const Message& message) {
  // On the window's own thread the procedure runs here: no work item to wrap (and allocate).
  if (dispatcher_.onOwnerThread()) {
    auto proc = procOf(window);
    return proc && *proc ? (*proc)(window, message) : 0;
  }
  std::int64_t result = 0;
  // The work item captures result and message by reference and relies on send returning only once
  // the item has run or been dropped; if the thread stops first, result keeps its 0.
  dispatcher_.send([&] {
    if (auto proc = procOf(window); proc && *proc) result = (*proc)(window, message);
  });
  return result;
}

bool WindowSystem::post(WindowHandle window, const Message& message) {
  // Checked now so that a missing window gives false without queuing anything. The message is
  // copied into the item, which looks the procedure up again when it runs, because the window may
  // be destroyed by then.
  if (procOf(window) == nullptr) return false;
  return dispatcher_.post([this, window, message] {
    if (auto proc = procOf(window); proc && *proc) (*proc)(window, message);
  });
}

}  // namespace vexlor::platform
