// Splitting Windows-style command lines, and executable names for RunIf comparisons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_line.h"

namespace vexlor::platform {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLineTest, SplitsLikeWindowsPrograms) {
  struct Case {
    const char* line;
    Args args;
  };
  // Backslashes are literal except before a quote: an even run before a quote is halved and the
  // quote still opens or closes quoting, while an odd run is halved and leaves a literal quote. So
  // a\\\"b gives a\"b and a\\"b c" gives a\b c. Inside quotes, a doubled quote yields one quote
  // ("a""b" gives a"b). An unterminated quote runs to the end of the line. An empty or blank line
  // gives no arguments.
  const Case cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog\ta  \t b  ", {"prog", "a", "b"}},
      {"", {}},
      {" \t ", {}},
      {R"("C:\Program Files\Tool\x.exe" -f)", {R"(C:\Program Files\Tool\x.exe)", "-f"}},
      {R"(C:\dir\prog.exe a)", {R"(C:\dir\prog.exe)", "a"}},
      {R"("/opt/my tools"/run x)", {"/opt/my tools/run", "x"}},
      {R"(prog "a b" c)", {"prog", "a b", "c"}},
      {R"(prog a"b c"d)", {"prog", "ab cd"}},
      {R"(prog "")", {"prog", ""}},
      {R"(prog "a""b")", {"prog", R"(a"b)"}},
      {R"(prog a\b c\\d)", {"prog", R"(a\b)", R"(c\\d)"}},
      {R"(prog a\"b)", {"prog", R"(a"b)"}},
      {R"(prog a\\\"b)", {"prog", R"(a\"b)"}},
      {R"(prog a\\"b c")", {"prog", R"(a\b c)"}},
      {R"(prog "dir\\" next)", {"prog", R"(dir\)", "next"}},
      {R"(prog "unterminated arg)", {"prog", "unterminated arg"}},
      {R"("unterminated program)", {"unterminated program"}},
      // Shell syntax is only text here.
      {"prog ; rm -rf / | x && $(y) `z` > out 2>&1 * ~",
       {"prog", ";", "rm", "-rf", "/", "|", "x", "&&", "$(y)", "`z`", ">", "out", "2>&1", "*", "~"}},
      {R"(prog "$HOME; echo hi")", {"prog", "$HOME; echo hi"}},
  };
  for (const Case& c : cases) {
    // Streams the input line so that a failing case can be found in the table.
    EXPECT_EQ(parseCommandLine(c.line), c.args) << "line: " << c.line;
  }
}

TEST(CommandLineTest, ExecutableStemDropsFolderAndExtension) {
  struct Case {
    const char* path;
    const char* stem;
  };
  const Case cases[] = {
      {R"(C:\Tools\Prog.exe)", "Prog"}, {"/opt/x/Prog", "Prog"}, {"Prog.EXE", "Prog"},
      {"archive.tar.gz", "archive.tar"}, {"/home/u/.hidden", ".hidden"}, {"", ""},
      {R"(C:\dir.d\prog)", "prog"}, {"dir/", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(executableStem(c.path), c.stem) << "path: " << c.path;
  }
}

}  // namespace
}  // namespace vexlor::platform
