// A serial line for output (GPS sentences): a serial port opened the common way, at a standard speed only.
#include "platform/serial_line.h"

#include <errno.h>

#include "platform/linux/termios_port.h"
#include "platform/linux/termios_speeds.h"

namespace vexlor::platform {
namespace {

class PortLine final : public SerialLine {
 public:
  explicit PortLine(std::unique_ptr<SerialPort> port) : port_(std::move(port)) {}
  ~PortLine() override { port_->purgeOutput(); }  // what was not sent is dropped; the port drops the input

  SerialWrite write(std::string_view data) override {
    return port_->write({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
  }
  bool writable() override { return port_->waitWritable(0); }
  void purge() override {
    port_->purgeInput();
    port_->purgeOutput();
  }

 private:
  std::unique_ptr<SerialPort> port_;
};

}  // namespace

std::unique_ptr<SerialLine> openSerialLine(std::string_view name, std::uint32_t baud, int* error) {
  if (!standardSpeed(baud) || name.empty()) {
    if (error != nullptr) *error = EINVAL;
    return nullptr;
  }
  auto port = openTermiosPort(name, baud, 0, true, error);
  return port ? std::make_unique<PortLine>(std::move(port)) : nullptr;
}

}  // namespace vexlor::platform
