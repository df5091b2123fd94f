// Helper program for the [Programs] tests: writes its arguments to a file, then exits or waits.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const char* out = argv[1];
  const std::string_view mode = argv[2];
  std::string tmp = std::string(out) + ".tmp";
  if (FILE* f = std::fopen(tmp.c_str(), "w")) {
    for (int i = 3; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
    std::rename(tmp.c_str(), out);
  }
  // "wait": until killed, or until "<out>.stop" appears (at most a minute).
  if (mode == "wait") {
    const std::string stop = std::string(out) + ".stop";
    for (int i = 0; i < 6000; ++i) {
      if (FILE* f = std::fopen(stop.c_str(), "r")) {
        std::fclose(f);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return 0;
}
