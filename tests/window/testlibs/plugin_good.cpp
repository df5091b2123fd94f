// A plug-in module for the tests: the three entry points, counting their calls.
#include <cstdint>

namespace {
int starts = 0, ends = 0, chains[2] = {0, 0};
std::uint64_t window = 0;
}  // namespace

extern "C" {
__attribute__((visibility("default"))) void MyStarter(std::uint64_t mainWindow) { ++starts, window = mainWindow; }
__attribute__((visibility("default"))) void MyEnder() { ++ends; }
__attribute__((visibility("default"))) void MyChainer(int pass) { ++chains[pass != 0]; }
/// starts, ends, chains with 0, chains with 1, the window given.
__attribute__((visibility("default"))) void TestCounts(std::uint64_t out[5]) {
  out[0] = starts, out[1] = ends, out[2] = chains[0], out[3] = chains[1], out[4] = window;
}
}
