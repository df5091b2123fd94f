// The default notice sink: one line per notice on stderr.
#include <cstdio>
#include <mutex>

#include "platform/notice.h"

namespace vexlor::platform {
namespace {

constexpr const char* kMessageBoxFormat = "[VEXLOR5 message] %s: %s\n";
constexpr const char* kBeepLine = "[VEXLOR5 beep]\n";

class StderrNoticeSink final : public NoticeSink {
 public:
  void notify(const Notice& notice) override {
    // One lock so lines from several threads do not interleave.
    std::lock_guard lock(mutex_);
    if (notice.kind == NoticeKind::Beep) {
      std::fputs(kBeepLine, stderr);
    } else {
      std::fprintf(stderr, kMessageBoxFormat, notice.title.c_str(), notice.text.c_str());
    }
    std::fflush(stderr);
  }

 private:
  std::mutex mutex_;
};

}  // namespace

NoticeSink& stderrNoticeSink() {
  static StderrNoticeSink sink;
  return sink;
}

}  // namespace vexlor::platform
