// Notice texts as written to stderr: line breaks kept readable, control characters defused.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/notice.h"
#include "tests/support/platform/recording_notice_sink.h"

namespace vexlor::platform {
namespace {

// Each case pairs a notice with the exact line formatNotice must give. A CR, LF or CRLF inside the
// text becomes one newline plus four spaces of indent; in the second case the space after the CR
// stays, giving five. Other control bytes, including tab, DEL and NUL, become \xNN with upper-case
// hex digits. Bytes above ASCII such as UTF-8 pass unchanged, and a beep drops both its title and
// its text.
TEST(NoticeTest, FormatsMessageBoxesSafely) {
  struct Case {
    Notice notice;
    std::string line;
  };
  // The NUL case builds its std::string with an explicit length of 8, because a plain literal
  // would end at the embedded NUL.
  const Case cases[] = {
      {{NoticeKind::MessageBox, "VEXLOR Error", "Memory problems detected! Operations restricted."},
       "[VEXLOR5 message] VEXLOR Error: Memory problems detected! Operations restricted.\n"},
      {{NoticeKind::MessageBox, "Incompatible P3D version", "not supported!\r VEXLOR will now exit."},
       "[VEXLOR5 message] Incompatible P3D version: not supported!\n     VEXLOR will now exit.\n"},
      {{NoticeKind::MessageBox, "t", "a\r\nb\nc"}, "[VEXLOR5 message] t: a\n    b\n    c\n"},
      {{NoticeKind::MessageBox, "\x1b]0;pwned\x07", "x\x1b[2Jy\x7f\t"},
       "[VEXLOR5 message] \\x1B]0;pwned\\x07: x\\x1B[2Jy\\x7F\\x09\n"},
      {{NoticeKind::MessageBox, "", std::string("nul\0byte", 8)}, "[VEXLOR5 message] : nul\\x00byte\n"},
      {{NoticeKind::MessageBox, "Umlaut", "Z\xC3\xBCrich"}, "[VEXLOR5 message] Umlaut: Z\xC3\xBCrich\n"},
      {{NoticeKind::Beep, "ignored", "ignored"}, "[VEXLOR5 beep]\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatNotice(c.notice), c.line);
  }
}

// Four threads each send 100 notices, alternating on i, so every thread adds 50 beeps and 50
// message boxes: 400 in all, 200 of each kind.
TEST(NoticeTest, RecordingSinkKeepsNoticesFromManyThreads) {
  RecordingNoticeSink sink;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&sink, t] {
      for (int i = 0; i < 100; ++i) {
        sink.notify({i % 2 == 0 ? NoticeKind::Beep : NoticeKind::MessageBox, "t", std::to_string(t)});
      }
    });
  }
  // All threads are joined before the counts are read, so each notify call has finished.
  for (auto& t : threads) t.join();
  EXPECT_EQ(sink.notices().size(), 400u);
  EXPECT_EQ(sink.count(NoticeKind::Beep), 200u);
  EXPECT_EQ(sink.count(NoticeKind::MessageBox), 200u);
}

}  // namespace
}  // namespace vexlor::platform
