// Windows-style command lines split into argument vectors, so programs start without a shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexlor::platform {

/// Splits a command line the way Windows programs split theirs:
/// - the program name ends at the first blank outside double quotes; quotes in it only group
///   (no backslash escapes, so "C:\Program Files\x.exe" keeps its backslashes);
/// - later arguments are separated by blanks (space, tab) outside quotes; 2n backslashes before
///   a quote give n backslashes and the quote groups, 2n+1 give n backslashes and a literal
///   quote; inside quotes "" is a literal quote; other backslashes are literal.
/// Nothing else is special: shell characters such as ; | & $ ` > reach the program as text.
/// Returns an empty vector for a blank line.
std::vector<std::string> parseCommandLine(std::string_view commandLine);

/// The file name of `path` without folder and without its last extension ("C:\\x\\Prog.exe"
/// and "/opt/x/Prog" both give "Prog"). Both separators count, as paths may come from
/// Windows-style settings.
std::string executableStem(std::string_view path);

}  // namespace vexlor::platform
