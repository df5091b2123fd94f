// The write path's ports over the module's real parts: the OffsetArea, the session and the control path.
#pragma once

#include "ipc/offset_area.h"
#include "platform/dispatcher.h"
#include "sim/controls/control_path.h"
#include "sim/controls/executor.h"
#include "sim/session/session.h"
#include "sim/writes/ports.h"

namespace vexlor::writes {

/// The OffsetArea's guarded accessors.
class OffsetAreaPort final : public WriteArea {
 public:
  explicit OffsetAreaPort(ipc::OffsetArea& area) : area_(area) {}
  void loadRead(std::uint32_t offset, void* to, std::uint32_t size) const override { area_.loadRead(offset, to, size); }
  void storeRead(std::uint32_t offset, const void* from, std::uint32_t size) override { area_.storeRead(offset, from, size); }
  void loadWrite(std::uint32_t offset, void* to, std::uint32_t size) const override { area_.loadWrite(offset, to, size); }
  /// The area has no direct store into its write image: the bytes pass through the read image,
  /// whose own bytes are put back at once.
  void storeWrite(std::uint32_t offset, const void* from, std::uint32_t size) override;
  void copyWriteToRead(std::uint32_t offset, std::uint32_t size) override { area_.copyWriteToRead(offset, size); }
  void copyReadToWrite(std::uint32_t offset, std::uint32_t size) override { area_.copyReadToWrite(offset, size); }
  void loadSide(std::uint32_t index, void* to, std::uint32_t size) const override { area_.loadSide(index, to, size); }
  void writeInternal(std::uint32_t offset, const void* from, std::uint32_t size, bool forced) override {
    (void)area_.writeOwn(offset, size, from, forced ? -1 : 1);
  }

 private:
  ipc::OffsetArea& area_;
};

/// The session's write gate, user aircraft and connection. The session may be bound after
/// construction (it takes the write path as its WriteSeam); unbound, writes are not accepted.
class SessionPort final : public WriteSession {
 public:
  explicit SessionPort(sim::SimLink& link, sim::Session* session = nullptr) : session_(session), link_(link) {}
  void bind(sim::Session* session) { session_ = session; }
  bool writesAccepted() const override { return session_ != nullptr && session_->writesAccepted(); }
  std::uint32_t setData(std::uint32_t defineId, std::uint32_t datumId, std::span<const std::uint8_t> datum) override {
    return session_ != nullptr ? session_->setData(defineId, datumId, datum) : 0;
  }
  sim::SimLink* link() override { return handle() != sim::kNoHandle ? &link_ : nullptr; }
  sim::Handle handle() const override { return session_ != nullptr ? session_->mainHandle() : sim::kNoHandle; }
  std::uint32_t userObject() const override { return session_ != nullptr ? session_->userObjectId() : sim::kUserObject; }
  void requestFlightPlanState() override;

 private:
  sim::Session* session_;
  sim::SimLink& link_;
};

/// The control path and executor; posted controls run later on the user-interface thread.
class ControlPort final : public WriteControls {
 public:
  ControlPort(controls::ControlPath& path, controls::ControlExecutor& executor, platform::Dispatcher* ui)
      : path_(path), executor_(executor), ui_(ui) {}
  void send(std::uint32_t control, std::int32_t parameter, Priority priority) override;
  void post(std::uint32_t control, std::int32_t parameter) override;
  void sendControlOffset(std::uint32_t control, std::int32_t parameter, bool hardwareDriver) override {
    (void)executor_.sendControlOffset(control, parameter, hardwareDriver);
  }

 private:
  controls::ControlPath& path_;
  controls::ControlExecutor& executor_;
  platform::Dispatcher* ui_;
};

}  // namespace vexlor::writes
