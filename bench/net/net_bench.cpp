// Network server benchmarks: the send pass over many clients against a memcmp of the same bytes,
// the bytes it puts on the wire against the bytes that changed, and run-length coding against memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "net/codec.h"
#include "net/offset_records.h"

namespace vexlor::net {
namespace {

// Each client adds 150 records of 32 bytes, and 2 % of the bytes read change per pass.
constexpr int kRecordsPerClient = 150;
constexpr std::uint32_t kRecordLength = 32;
constexpr double kChangedShare = 0.02;

// A 64 KiB area image. `read` copies straight out of `bytes`, so callers keep offset + size within
// 0x10000.
class Image final : public AreaSource {
 public:
  Image() : bytes(0x10000) {}
  void read(std::uint32_t offset, std::uint8_t* to, std::uint32_t size) const override {
    std::memcpy(to, bytes.data() + offset, size);
  }
  std::vector<std::uint8_t> bytes;
};

// Per-thread CPU time, so time this thread spends descheduled is not counted.
double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Clients reading 150 ranges of 32 bytes each, spread over the area and partly shared.
struct Rig {
  // The fixed seed 7 gives every run the same layout. Refused records are left out of `offsets`,
  // and `covered` marks each byte read by any client exactly once.
  explicit Rig(int clients) : reads(clients), copies(clients) {
    std::mt19937 random(7);
    for (int c = 0; c < clients; ++c) {
      for (int r = 0; r < kRecordsPerClient; ++r) {
        // Offsets are aligned to 32 bytes: 0x10000 / 32 = 2048 slots, so a draw of 5 gives offset
        // 160.
        const std::uint32_t offset = (random() % (0x10000 / kRecordLength)) * kRecordLength;
        if (reads[c].add(offset, kRecordLength, 16000) != ClientReads::AddResult::Refused) offsets.push_back(offset);
      }
      // The zero-filled copies match the zeroed image, so the baseline starts in step with the
      // first pass.
      copies[c].resize(reads[c].totalBytes());
      for (const auto& r : reads[c].records()) std::memset(covered.data() + r.offset, 1, r.length);
    }
    for (auto b : covered) coveredBytes += b;
    Bytes out(kMaxBlock), scratch(kMaxBlock);
    // The first pass's output is discarded, so timed passes send only what changes.
    for (auto& r : reads) (void)buildDeltaRecords(r, image, 3, out, scratch);  // the first, forced pass
  }
  using Bytes = std::vector<std::uint8_t>;

  // Changes 2 % of the bytes the clients read, as whole 32-bit values (what offsets hold).
  void change(std::mt19937& random) {
    // For example, 40000 covered bytes give 40000 × 0.02 / 4 = 200 values, which is 800 bytes.
    const auto values = static_cast<std::size_t>(double(coveredBytes) * kChangedShare / 4);
    for (std::size_t i = 0; i < values; ++i) {
      // One of the record's eight 4-byte words is picked. Incrementing each byte changes it even
      // at 255, which wraps to 0.
      const std::uint32_t at = offsets[random() % offsets.size()] + 4 * (random() % (kRecordLength / 4));
      for (std::uint32_t k = 0; k < 4; ++k) ++image.bytes[at + k];
    }
  }

  Image image;
  std::vector<ClientReads> reads;
  std::vector<Bytes> copies;  // the baseline's own copy of what each client was sent
  // Offsets repeat across clients, so ranges shared by several clients are picked more often.
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint8_t> covered = std::vector<std::uint8_t>(0x10000);
  std::size_t coveredBytes = 0;
};

void sendPass(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  Rig rig(clients);
  std::mt19937 random(11);
  std::vector<std::uint8_t> out(kMaxBlock), scratch(kMaxBlock);
  double subject = 0, baseline = 0;
  std::size_t wire = 0, headers = 0, changedBytes = 0, passes = 0;
  for (auto _ : state) {
    rig.change(random);
    // The baseline: compare the same bytes with a copy and take the changed ones, nothing more.
    double start = threadSeconds();
    std::size_t differing = 0;
    for (int c = 0; c < clients; ++c) {
      std::uint8_t* copy = rig.copies[c].data();
      for (const auto& r : rig.reads[c].records()) {
        const std::uint8_t* now = rig.image.bytes.data() + r.offset;
        // Copies hold the records back to back in `records()` order, which is why `copy` advances
        // by each length whether or not the range differed.
        if (std::memcmp(now, copy, r.length) != 0) {
          for (std::uint32_t i = 0; i < r.length; ++i) differing += now[i] != copy[i];
          std::memcpy(copy, now, r.length);
        }
        copy += r.length;
      }
    }
    baseline += threadSeconds() - start;
    benchmark::DoNotOptimize(differing);
    changedBytes += differing;

    start = threadSeconds();
    for (int c = 0; c < clients; ++c) {
      // A result of zero means nothing is sent to this client on this pass.
      const std::size_t n = buildDeltaRecords(rig.reads[c], rig.image, kCapRunLength | kCapShortHeaders, out, scratch);
      if (n == 0) continue;
      wire += n + kHeaderSize;
      ServerRecordReader reader(std::span<const std::uint8_t>(out.data(), n));
      ServerRecord rec;
      // Header bytes are the block header plus one short record header for each record read back,
      // so `wire - headers` is payload.
      headers += kHeaderSize;
      while (reader.next(rec)) headers += kShortRecordHeader;
      benchmark::DoNotOptimize(out.data());
    }
    const double s = threadSeconds() - start;
    subject += s;
    // Only the server's pass sets the iteration time; the memcmp baseline is reported through
    // counters.
    state.SetIterationTime(s);
    ++passes;
  }
  state.counters["ms_per_pass"] = subject * 1e3 / double(passes);
  state.counters["memcmp_ms_per_pass"] = baseline * 1e3 / double(passes);
  state.counters["ratio"] = baseline > 0 ? subject / baseline : 0;
  // The mean pass time multiplied by 20 passes per second. For example, 2 ms per pass uses 0.04 of
  // a core.
  state.counters["core_share_20Hz"] = subject / double(passes) * 20;
  state.counters["payload_per_changed"] = changedBytes ? double(wire - headers) / double(changedBytes) : 0;
  state.counters["wire_per_changed"] = changedBytes ? double(wire) / double(changedBytes) : 0;
}
BENCHMARK(sendPass)->Name("SendPass/clients")->Arg(32)->Arg(255)->UseManualTime()->Unit(benchmark::kMicrosecond);

// An 8 KB range as the area holds them: runs of zeros between values.
void runLengthAgainstMemcpy(benchmark::State& state) {
  std::vector<std::uint8_t> in(8192), out(8192), copy(8192);
  std::mt19937 random(3);
  // 512 groups of 16 bytes, each holding 6 random bytes and then 10 zeros: 3072 values in 8192
  // bytes.
  for (std::size_t i = 0; i < in.size(); i += 16)
    for (std::size_t k = 0; k < 6; ++k) in[i + k] = static_cast<std::uint8_t>(random());
  double subject = 0, baseline = 0;
  std::size_t coded = 0;
  for (auto _ : state) {
    double start = threadSeconds();
    for (int i = 0; i < 100; ++i) {
      std::memcpy(copy.data(), in.data(), in.size());
      benchmark::DoNotOptimize(copy.data());
    }
    baseline += threadSeconds() - start;
    start = threadSeconds();
    for (int i = 0; i < 100; ++i) {
      coded = runLengthEncode(in, out);
      benchmark::DoNotOptimize(out.data());
    }
    const double s = threadSeconds() - start;
    subject += s;
    state.SetIterationTime(s);
  }
  state.counters["ratio"] = baseline > 0 ? subject / baseline : 0;
  // Uses the coded size from the last call, over the 8192 input bytes.
  state.counters["coded_share"] = double(coded) / double(in.size());
}
BENCHMARK(runLengthAgainstMemcpy)->Name("RunLength/8KB")->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vexlor::net

BENCHMARK_MAIN();
