// Wave files through SDL's disk audio driver: a sound plays without the caller waiting, a file
// that is not a wave file is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/wave_player.h"

namespace vexlor::platform {
namespace {

// A mono 16-bit PCM wave of `samples` samples at 8 kHz.
void writeWave(const std::string& path, std::uint32_t samples) {
  auto u32 = [](std::ofstream& f, std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::ofstream& f, std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  std::ofstream f(path, std::ios::binary);
  f.write("RIFF", 4), u32(f, 36 + samples * 2), f.write("WAVEfmt ", 8);
  u32(f, 16), u16(f, 1), u16(f, 1), u32(f, 8000), u32(f, 16000), u16(f, 2), u16(f, 16);
  f.write("data", 4), u32(f, samples * 2);
  for (std::uint32_t i = 0; i < samples; ++i) u16(f, static_cast<std::uint16_t>((i % 16) * 1000));
}

TEST(WavePlayer, PlaysWaveFilesAndRefusesOthers) {
  const auto dir = std::filesystem::temp_directory_path() / ("vexlor-wave-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string raw = (dir / "out.raw").string();
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  ::setenv("SDL_DISKAUDIODELAY", "0", 1);
  auto player = openWavePlayer();
  ASSERT_NE(player, nullptr);

  const std::string wave = (dir / "firework.wav").string();
  writeWave(wave, 800);
  std::ofstream(dir / "text.wav") << "not a wave file";
  EXPECT_TRUE(player->play(wave));
  EXPECT_FALSE(player->play((dir / "text.wav").string()));
  EXPECT_FALSE(player->play((dir / "missing.wav").string()));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline &&
         (!std::filesystem::exists(raw) || std::filesystem::file_size(raw) == 0))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GT(std::filesystem::exists(raw) ? std::filesystem::file_size(raw) : 0, 0u) << "the sound reached the device";
  EXPECT_TRUE(player->play(wave));  // the ended sound's device is closed, another opens
  player.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vexlor::platform
