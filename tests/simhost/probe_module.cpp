// A minimal add-on module for host tests: appends each call it receives to $VEXLOR_PROBE_FILE.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "abi/panels_abi.h"

namespace {

void record(const char* what) {
  const char* file = std::getenv("VEXLOR_PROBE_FILE");
  if (file == nullptr) return;
  if (FILE* f = std::fopen(file, "a")) {
    std::fprintf(f, "%s\n", what);
    std::fclose(f);
  }
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) vexlor::abi::PanelsTable Panels;

__attribute__((visibility("default"))) void DLLStart() {
  void* provider = nullptr;
  std::memcpy(&provider, Panels.bytes + vexlor::abi::kQueryService, sizeof provider);
  record(provider ? "start panels" : "start no-panels");
}

__attribute__((visibility("default"))) void DLLStop() { record("stop"); }
}
