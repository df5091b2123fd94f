// A scriptable HID system for tests: canned devices with report descriptors, queued input reports,
// recorded output and feature reports.
#pragma once

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/hid.h"

namespace vexlor::lua::test {

// Shared between the test and every device opened on the same path. lock guards every field,
// because the plug-in thread reads while the test queues and inspects.
struct FakeHidState {
  std::mutex lock;
  std::deque<std::vector<std::uint8_t>> inputs;        ///< as the device sends them (no id byte without ids)
  std::vector<std::vector<std::uint8_t>> written;      ///< output reports
  std::map<int, std::vector<std::uint8_t>> features;   ///< by report id, id byte first
  std::vector<std::uint8_t> current;                   ///< what an input-report request returns
  // When true, both getting and sending feature reports fail.
  bool failFeatures = false;
};

class FakeHidDevice final : public platform::HidDevice {
 public:
  explicit FakeHidDevice(std::shared_ptr<FakeHidState> s, bool reader) : s_(std::move(s)), reader_(reader) {}
  // The timeout is ignored. A handle that is not the reader, or an empty queue, yields 0.
  // Otherwise one queued report is taken and cut to the buffer's size.
  int read(std::span<std::uint8_t> into, int) override {
    std::lock_guard g(s_->lock);
    if (!reader_ || s_->inputs.empty()) return 0;
    const auto r = s_->inputs.front();
    s_->inputs.pop_front();
    const std::size_t n = std::min(r.size(), into.size());
    std::memcpy(into.data(), r.data(), n);
    return static_cast<int>(n);
  }
  int write(std::span<const std::uint8_t> report) override {
    std::lock_guard g(s_->lock);
    s_->written.emplace_back(report.begin(), report.end());
    return static_cast<int>(report.size());
  }
  // Copies current without consuming it, so repeated requests return the same bytes. Returns -1
  // while current is empty.
  int getInputReport(std::span<std::uint8_t> into) override {
    std::lock_guard g(s_->lock);
    if (s_->current.empty()) return fail();
    const std::size_t n = std::min(s_->current.size(), into.size());
    std::memcpy(into.data(), s_->current.data(), n);
    return static_cast<int>(n);
  }
  // The caller puts the report id in into[0], so into must not be empty. Stored entries start with
  // that id byte, so the copy writes the same id back.
  int getFeatureReport(std::span<std::uint8_t> into) override {
    std::lock_guard g(s_->lock);
    auto it = s_->features.find(into[0]);
    if (s_->failFeatures || it == s_->features.end()) return fail();
    const std::size_t n = std::min(it->second.size(), into.size());
    std::memcpy(into.data(), it->second.data(), n);
    return static_cast<int>(n);
  }
  // Stores the report by its first byte, replacing any earlier one with that id; a later
  // getFeatureReport returns it.
  int sendFeatureReport(std::span<const std::uint8_t> report) override {
    std::lock_guard g(s_->lock);
    if (s_->failFeatures) return fail();
    s_->features[report[0]] = std::vector<std::uint8_t>(report.begin(), report.end());
    return static_cast<int>(report.size());
  }
  // Gives the same code after any failure.
  int lastError() const override { return EIO; }

 private:
  int fail() { return -1; }
  std::shared_ptr<FakeHidState> s_;
  // Only a reader handle takes reports from inputs.
  bool reader_;
};

class FakeHidSystem final : public platform::HidSystem {
 public:
  struct Device {
    platform::HidDeviceInfo info;
    std::vector<std::uint8_t> descriptor;
    std::shared_ptr<FakeHidState> state = std::make_shared<FakeHidState>();
    // Counts opens of this path and decides which handle reads.
    int opens = 0;
  };
  // Returns the device's own state, so the test can queue input and check what was written. For a
  // duplicated path, open and reportDescriptor use the first match.
  std::shared_ptr<FakeHidState> add(platform::HidDeviceInfo info, std::vector<std::uint8_t> descriptor) {
    std::lock_guard g(lock_);
    devices_.push_back({std::move(info), std::move(descriptor)});
    return devices_.back().state;
  }
  std::vector<platform::HidDeviceInfo> enumerate() override {
    std::lock_guard g(lock_);
    std::vector<platform::HidDeviceInfo> list;
    for (auto& d : devices_) list.push_back(d.info);
    return list;
  }
  std::unique_ptr<platform::HidDevice> open(const std::string& path) override {
    std::lock_guard g(lock_);
    for (auto& d : devices_)
      if (d.info.path == path) return std::make_unique<FakeHidDevice>(d.state, d.opens++ % 2 == 1);  // the second open reads
    return nullptr;
  }
  std::vector<std::uint8_t> reportDescriptor(const std::string& path) override {
    std::lock_guard g(lock_);
    for (auto& d : devices_)
      if (d.info.path == path) return d.descriptor;
    // An unknown path has an empty descriptor.
    return {};
  }

 private:
  std::mutex lock_;
  std::vector<Device> devices_;
};

}  // namespace vexlor::lua::test
