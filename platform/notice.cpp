// The default notice sink: each notice on stderr, with outside text made safe for a terminal.
#include <cstdio>
#include <mutex>

#include "platform/notice.h"

namespace vexlor::platform {
namespace {

constexpr std::string_view kMessageBoxPrefix = "[VEXLOR5 message] ";
constexpr std::string_view kTitleSeparator = ": ";
constexpr std::string_view kBeepLine = "[VEXLOR5 beep]\n";
constexpr std::string_view kContinuation = "\n    ";

// Copies text for a terminal: each CR, LF or CRLF becomes one indented continuation, other control
// bytes and DEL become \x with two hex digits, and bytes 0x80 and up pass through unchanged.
void appendSafe(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      // Skipping the LF after a CR keeps CRLF to one continuation instead of two.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += kContinuation;
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      // The high nibble comes first, so 0x1B gives "\x1B".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
}

class StderrNoticeSink final : public NoticeSink {
 public:
  void notify(const Notice& notice) override {
    // The text is formatted before the lock is taken, so the lock covers only the write.
    const std::string text = formatNotice(notice);
    // One lock so notices from several threads do not interleave.
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }

 private:
  std::mutex mutex_;
};

}  // namespace

std::string formatNotice(const Notice& notice) {
  // A beep's title and text are ignored.
  if (notice.kind == NoticeKind::Beep) return std::string(kBeepLine);
  std::string out(kMessageBoxPrefix);
  appendSafe(out, notice.title);
  out += kTitleSeparator;
  appendSafe(out, notice.text);
  out += '\n';
  return out;
}

NoticeSink& stderrNoticeSink() {
  // Created on the first call and shared by every caller after that.
  static StderrNoticeSink sink;
  return sink;
}

}  // namespace vexlor::platform
