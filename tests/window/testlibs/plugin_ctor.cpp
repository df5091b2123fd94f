// A library that is no plug-in module and runs code when loaded: the probe must never load it.
#include <cstdio>
#include <cstdlib>

__attribute__((constructor)) static void markLoaded() {
  if (const char* path = std::getenv("VEXLOR_TEST_LOAD_MARK")) {
    if (FILE* f = std::fopen(path, "w")) std::fclose(f);
  }
}

extern "C" __attribute__((visibility("default"))) void MyStarter(unsigned long) {}
extern "C" __attribute__((visibility("default"))) void MyEnder() {}
