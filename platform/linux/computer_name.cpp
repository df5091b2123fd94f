// The computer name from the kernel's host name.
#include "platform/computer_name.h"

#include <unistd.h>

namespace vexlor::platform {

std::string computerName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  std::string text(name);
  // A name used in a file name must not carry a folder separator.
  for (char& c : text) {
    if (c == '/') c = '_';
  }
  return text;
}

}  // namespace vexlor::platform
