// Builds FS6IPC request lists byte by byte for tests and benchmarks.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace vexlor::test {

class RequestList {
 public:
  RequestList& write(std::uint32_t field, const std::vector<std::uint8_t>& data) {
    put(2);
    put(field);
    put(static_cast<std::uint32_t>(data.size()));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }
  RequestList& write32(std::uint32_t field, std::uint32_t value) {
    std::vector<std::uint8_t> data(4);
    std::memcpy(data.data(), &value, 4);
    return write(field, data);
  }
  /// A read record; returns the byte position of its data area through `dataAt`.
  RequestList& read(std::uint32_t id, std::uint32_t field, std::uint32_t size, std::size_t* dataAt = nullptr,
                    bool header64 = false, std::uint8_t fill = 0xCC) {
    put(id);
    put(field);
    put(size);
    put(0xABCDEF01);  // the client's own destination address
    if (id == 4 || header64) put(0x12345678);
    if (dataAt != nullptr) *dataAt = bytes_.size();
    bytes_.insert(bytes_.end(), size, fill);
    return *this;
  }
  RequestList& raw32(std::uint32_t value) {
    put(value);
    return *this;
  }
  RequestList& end() { return raw32(0); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  void put(std::uint32_t value) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    bytes_.insert(bytes_.end(), p, p + 4);
  }
  std::vector<std::uint8_t> bytes_;
};

}  // namespace vexlor::test
