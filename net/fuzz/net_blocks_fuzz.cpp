// libFuzzer target: bytes from a peer, cut into reads, through the framing, the record walk, the
// offset records and the delta built back; and the same bytes as a server's records for the client.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/client_records.h"
#include "net/codec.h"
#include "net/framing.h"
#include "net/offset_records.h"

namespace {

using namespace vexlor::net;

class Image final : public AreaSource {
 public:
  void read(std::uint32_t offset, std::uint8_t* to, std::uint32_t size) const override {
    std::memcpy(to, bytes + offset, size);
  }
  std::uint8_t bytes[0x10000] = {};
};

class Apply final : public RecordVisitor {
 public:
  Apply(Image& image, ClientReads& reads) : image_(image), reads_(reads) {}
  void onRead(std::uint32_t offset, std::uint32_t size, std::uint8_t) override {
    (void)reads_.add(offset, size, kMaxBlock - 27);
  }
  void onWrite(std::uint32_t offset, std::span<const std::uint8_t> data) override {
    std::memcpy(image_.bytes + offset, data.data(), data.size());
    reads_.noteOwnWrite(offset, data);
  }
  void onRemoteButtons(std::span<const std::uint8_t> data) override { sink_ += data.size(); }
  void onIdentify(const Identification& id) override { sink_ += id.name.size(); }
  void onExtraData(std::uint32_t, std::span<const std::uint8_t> data) override { sink_ += data.size(); }
  void onSpecial(std::uint32_t, std::span<const std::uint8_t> data) override { sink_ += data.size(); }

 private:
  Image& image_;
  ClientReads& reads_;
  std::size_t sink_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Image* image = new Image;
  static std::vector<std::uint8_t>* out = new std::vector<std::uint8_t>(kMaxBlock);
  static std::vector<std::uint8_t>* scratch = new std::vector<std::uint8_t>(kMaxBlock);
  static BlockAssembler* rx = new BlockAssembler;
  rx->clear();
  ClientReads reads;
  Apply apply(*image, reads);

  // The first byte sets the read size, so blocks arrive split and joined in every way.
  const std::size_t chunk = size > 0 ? std::size_t(data[0]) * 7 + 1 : 1;
  std::size_t at = size > 0 ? 1 : 0;
  std::uint64_t now = 0;
  while (at < size) {
    auto room = rx->space();
    const std::size_t n = std::min<std::size_t>({chunk, size - at, room.size()});
    if (n == 0) break;
    std::memcpy(room.data(), data + at, n);
    rx->commit(n, now += 10);
    at += n;
    BlockAssembler::Block block;
    for (;;) {
      const auto outcome = rx->next(block);
      if (outcome != BlockAssembler::Outcome::Block) break;
      (void)walkClientRecords(block.records, apply);
    }
    const std::size_t built = buildDeltaRecords(reads, *image, 3, *out, *scratch);
    ServerRecordReader reader(std::span<const std::uint8_t>(out->data(), built));
    ServerRecord r;
    while (reader.next(r)) {
    }
    if (reader.malformed()) __builtin_trap();  // what the server builds must read back whole
  }

  // The same bytes as a server's records, as the client library decodes them.
  ServerRecordReader reader(std::span<const std::uint8_t>(data, size));
  ServerRecord r;
  std::uint8_t decoded[0x10000];
  while (reader.next(r)) {
    if (r.type == kRecRunLength) (void)runLengthDecode(r.payload, decoded);
  }
  return 0;
}
