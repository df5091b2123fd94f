// Runs a program to completion for a test, capturing what it prints.
#pragma once

#include <string>
#include <vector>

namespace vexlor::testing {

struct RunResult {
  int exitCode = -1;    ///< -1 when it could not start or did not exit normally
  std::string stdoutText;
  std::string stderrText;
};

/// Runs args[0] (a path) with the remaining arguments and `extraEnv` ("NAME=value") added to
/// (or replacing variables of) this process's environment; standard input is /dev/null.
RunResult runProgram(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {});

/// This process's environment with `extraEnv` ("NAME=value") added or replacing variables.
std::vector<std::string> environmentWith(const std::vector<std::string>& extraEnv);

}  // namespace vexlor::testing
