// Polling until something holds, for black-box tests that wait on another process.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace vexlor::blackbox {

/// Asks `done` every 50 ms until it answers true or `timeout` has passed, then once more; returns
/// its last answer. The default is long enough for a loaded sanitizer build.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(30000)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

}  // namespace vexlor::blackbox
