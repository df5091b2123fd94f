// Stand-in for message boxes and beeps: the module reports, the host decides how to show it.
#pragma once

#include <string>
#include <string_view>

namespace vexlor::platform {

enum class NoticeKind { MessageBox, Beep };

struct Notice {
  NoticeKind kind = NoticeKind::MessageBox;
  std::string title;
  std::string text;
};

/// Receives notices from any thread; implementations must be thread-safe and must not block.
class NoticeSink {
 public:
  virtual ~NoticeSink() = default;
  virtual void notify(const Notice& notice) = 0;
};

/// Writes notices to stderr; the default until the host installs its own.
NoticeSink& stderrNoticeSink();

}  // namespace vexlor::platform
