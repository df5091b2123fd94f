// A device-scan fixture: fake controllers, a registry file and a settings file in a private folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "settings/settings_file.h"
#include "input/joysticks.h"
#include "ipc/offset_area.h"
#include "settings/registry_file.h"
#include "tests/support/input/fake_joysticks.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::input::testing {

class ScanFixture : public ::testing::Test {
 public:
  void SetUp() override {
    // mkdtemp makes a unique folder per test, so the registry, settings and JoyScan csv of one
    // test never meet another's.
    char pattern[] = "/tmp/vexlor-input-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    registry = std::make_unique<settings::RegistryFile>(platform::localFileSystem(), folder_ + "/registry.ini");
    settings = std::make_unique<settings::SettingsFile>(platform::localFileSystem(), folder_ + "/VEXLOR5.ini");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Joysticks is built on the first call only, so install takes effect then; later calls return
  // the same object whatever they pass.
  Joysticks& joysticks(bool install = true) {
    if (!joys_) {
      JoysticksDeps deps;
      deps.system = &devices;
      deps.registry = registry.get();
      deps.settings = settings.get();
      deps.joyScanPath = folder_ + "/JoyScan.csv";
      deps.area = &area;
      deps.installDevices = install;
      deps.log = &log;
      joys_ = std::make_unique<Joysticks>(std::move(deps));
    }
    return *joys_;
  }
  std::string csv() const {
    std::ifstream in(folder_ + "/JoyScan.csv", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  /// The lines of the csv's last block ("Values matched and decided").
  std::vector<std::string> decided() const {
    // Splits the text after the marker at CRLF and skips blank lines. A final piece without CRLF
    // is dropped, and a missing marker gives an empty list.
    const std::string all = csv();
    auto at = all.find(",,, Values matched and decided\r\n\r\n");
    std::vector<std::string> out;
    if (at == std::string::npos) return out;
    std::string rest = all.substr(at + std::string_view(",,, Values matched and decided\r\n\r\n").size());
    for (std::size_t p = 0; p < rest.size();) {
      auto end = rest.find("\r\n", p);
      if (end == std::string::npos) break;
      if (end > p) out.push_back(rest.substr(p, end - p));
      p = end + 2;
    }
    return out;
  }
  // <absent> tells a missing key apart from an empty value.
  std::string joyName(const std::string& key) { return settings->readString("JoyNames", key).value_or("<absent>"); }
  // Counts log lines that contain text, each line at most once.
  int count(std::string_view text) const {
    int n = 0;
    for (const auto& l : log.lines()) n += l.find(text) != std::string::npos;
    return n;
  }
  // Builds the DirectInput calibration key with VID and PID as four upper-case hex digits; for
  // example, 0x1234 and 0xAB give VID_1234&PID_00AB.
  static std::string calibration(std::uint16_t vid, std::uint16_t pid) {
    char key[200];
    std::snprintf(key, sizeof key,
                  "SYSTEM\\CurrentControlSet\\Control\\MediaProperties\\PrivateProperties\\DirectInput\\VID_%04X&PID_%04X\\Calibration\\",
                  vid, pid);
    return key;
  }

  std::string folder_;
  FakeJoysticks devices;
  ipc::OffsetArea area;
  std::unique_ptr<settings::RegistryFile> registry;
  std::unique_ptr<settings::SettingsFile> settings;
  std::unique_ptr<Joysticks> joys_;
  platform::RecordingLog log;
};

}  // namespace vexlor::input::testing
