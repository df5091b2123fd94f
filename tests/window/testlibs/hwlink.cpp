// A stand-in hardware driver library for the tests, counting its calls.
namespace {
// Counters for each entry point, read back through TestCounts; only PFCdispatchProc has none.
int starts = 0, stops = 0, ff = 0, yy = 0;
void* const* linkage = nullptr;
}  // namespace

extern "C" {
// Keeps the table pointer so TestCounts can report its first entry.
__attribute__((visibility("default"))) void PFCstart(void* const* table) { ++starts, linkage = table; }
__attribute__((visibility("default"))) void PFCstop() { ++stops; }
__attribute__((visibility("default"))) void PFCchainFF() { ++ff; }
__attribute__((visibility("default"))) void PFCchainYY() { ++yy; }
__attribute__((visibility("default"))) void PFCdispatchProc() {}
__attribute__((visibility("default"))) void TestCounts(long out[5]) {
  // Fills five slots: starts, stops, FF chains, YY chains, then the first table entry as a long,
  // or 0 before any start.
  out[0] = starts, out[1] = stops, out[2] = ff, out[3] = yy, out[4] = linkage ? reinterpret_cast<long>(linkage[0]) : 0;
}
}
