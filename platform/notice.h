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

/// The text stderrNoticeSink writes for a notice, ending in a newline. Texts may come from
/// outside programs, so control characters are shown escaped ("\x1B") and cannot drive the
/// terminal; line breaks (CR, LF or CRLF, as message boxes use) continue on an indented line.
std::string formatNotice(const Notice& notice);

/// Writes notices to stderr; the default until the host installs its own.
NoticeSink& stderrNoticeSink();

}  // namespace vexlor::platform
