// Sound through SDL's disk audio driver: volume and direction in the output file, the 0x4200
// record's statuses, confined outside names, and the mixer on its own.
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "lua/sound_devices.h"
#include "lua/sound_engine.h"
#include "tests/lua/plugin_fixture.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::lua::test {
namespace {

// A mono 16-bit wave at 44.1 kHz: a square wave of the given amplitude.
void writeWave(const std::string& path, int amplitude, int frames) {
  // The header follows the standard RIFF WAVE layout for PCM: format 1, one channel, 44100 frames
  // a second, 88200 bytes a second, 2 bytes a frame, 16 bits a sample.
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  // The RIFF size counts everything after its own field: 36 bytes of header plus 2 bytes per
  // frame.
  u32(36 + static_cast<std::uint32_t>(frames) * 2);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(44100);
  u32(88200);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(static_cast<std::uint32_t>(frames) * 2);
  // The sign flips every 50 frames, so one period is 100 frames (441 Hz) and every sample's
  // magnitude equals `amplitude`.
  for (int i = 0; i < frames; ++i) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>((i / 50) % 2 ? amplitude : -amplitude)));
}

struct Peaks {
  int left = 0, right = 0;
};

// Reads the disk driver's raw output as interleaved 16-bit stereo frames of 4 bytes and returns
// each channel's largest magnitude; a trailing partial frame is ignored.
Peaks peaksOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Peaks p;
  for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
    std::int16_t l, r;
    std::memcpy(&l, &bytes[i], 2);
    std::memcpy(&r, &bytes[i + 2], 2);
    p.left = std::max(p.left, std::abs(static_cast<int>(l)));
    p.right = std::max(p.right, std::abs(static_cast<int>(r)));
  }
  return p;
}

class SoundOnDisk : public PluginFixture {
 protected:
  void SetUp() override {
    // The output file lives in the fixture's folder, so the fixture's destructor deletes it with
    // the folder.
    output_ = folder_ + "audio.raw";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
    // The two environment variables must be set before this call for SDL to choose its disk driver
    // and write to `output_`.
    audio_ = platform::openSdlAudio();
    ASSERT_TRUE(audio_);
    SoundSettings s;
    s.folder = folder_;
    // Device number 1 gets a name; the first test expects sound.device(0) to report this name.
    s.devices[1] = "Speakers";
    engine_ = std::make_unique<SoundEngine>(
        SoundEngine::Deps{audio_.get(), &soundLog_}, s);
    HostSeams seams;
    seams.sound = engine_.get();
    // Replaces the fixture's host with one whose sound seam is this engine.
    restartHost(settings(), seams);
    // 8820 frames at 44100 frames a second is the 0.2 s noted here.
    writeWave(folder_ + "beep.wav", 16000, 8820);  // 0.2 s
  }
  // Plug-ins are stopped before the engine goes, and the engine before the audio system it was
  // given.
  void TearDown() override {
    host_->killAtStop();
    engine_.reset();
    audio_.reset();
  }
  // Waits until the output holds at least `seconds` of sound.
  void waitForOutput(double seconds) {
    // One second of output is 44100 frames of 4 bytes; after 400 tries of 10 ms it returns without
    // failing and leaves the peak checks to decide.
    for (int i = 0; i < 400; ++i) {
      std::ifstream in(output_, std::ios::binary | std::ios::ate);
      if (in && static_cast<double>(in.tellg()) >= seconds * 44100 * 4) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  bool soundLogged(const std::string& text) const {
    for (const auto& line : soundLog_.lines())
      if (line == text) return true;
    return false;
  }
  std::string output_;
  platform::RecordingLog soundLog_{~0ull};  // the engine's lines, every LogOptions bit on
  std::unique_ptr<platform::AudioSystem> audio_;
  std::unique_ptr<SoundEngine> engine_;
};

TEST_F(SoundOnDisk, VolumeMinusFiftyIsAboutFiveDecibelsDown) {
  script("quiet", R"(
local ref = sound.play('beep', 0, -50)
ipc.log('ref ' .. ref .. ' playing ' .. tostring(sound.query(ref)) .. ' device ' .. sound.device(0))
while sound.query(ref) do ipc.sleep(10) end
ipc.log('ended')
)");
  ASSERT_TRUE(run("quiet"));
  // The first sound gets reference 1 and is still playing when queried right after play.
  ASSERT_TRUE(waitForLine("LUA.0: ref 1 playing true device Speakers"));
  ASSERT_TRUE(waitForLine("LUA.0: ended"));
  EXPECT_TRUE(soundLogged("Sound: Id 1, PlayNow(\"" + folder_ + "beep.wav\")"));
  waitForOutput(0.5);
  const Peaks p = peaksOf(output_);
  // A peak of 0.562 of the wave's amplitude is 20 * log10(0.562), about -5 dB, on both channels.
  EXPECT_NEAR(p.left / 16000.0, 0.562, 0.01);
  EXPECT_NEAR(p.right / 16000.0, 0.562, 0.01);
}

TEST_F(SoundOnDisk, DirectionNinetyPlaysOnTheRightOnly) {
  script("right", R"(
local ref = sound.play('beep.wav', 0, 100, 90)
while sound.query(ref) do ipc.sleep(10) end
ipc.log('ended ' .. sound.play('missing'))
)");
  ASSERT_TRUE(run("right"));
  // Playing a file that does not exist still answers a reference, 2 here, and the engine logs the
  // failed open.
  ASSERT_TRUE(waitForLine("LUA.0: ended 2"));
  EXPECT_TRUE(soundLogged("*** mmioOpen Failed, Error 2"));
  waitForOutput(0.5);
  const Peaks p = peaksOf(output_);
  // With direction 90 nothing reaches the left channel, and the right keeps the full 16000 within
  // 2.
  EXPECT_EQ(p.left, 0);
  EXPECT_NEAR(p.right, 16000, 2);
}

// The module's own sounds (the zapper's) go through the same output: a plug-in's sound on the
// left and the module's in the centre are heard together, and what is no wave file is refused.
TEST_F(SoundOnDisk, TheModulesOwnSoundsShareTheOutput) {
  // 44100 frames is one second, long enough to overlap the plug-in's 0.2 s beep.
  writeWave(folder_ + "zap.wav", 8000, 44100);  // 1 s, so both surely overlap
  std::ofstream(folder_ + "text.wav") << "not a wave file";
  // playFile refuses a file whose contents are not a wave and a file that does not exist.
  EXPECT_FALSE(engine_->playFile(folder_ + "text.wav"));
  EXPECT_FALSE(engine_->playFile(folder_ + "missing.wav"));
  script("left", R"(
local ref = sound.play('beep', 0, 100, 270)
ipc.set('started', 1)
while sound.query(ref) do ipc.sleep(10) end
ipc.log('ended')
)");
  ASSERT_TRUE(run("left"));
  // Polls the shared global for up to 400 × 5 ms so the module's sound starts while the plug-in's
  // beep is playing.
  for (int i = 0; i < 400 && host_->globals().get("started").number != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(engine_->playFile(folder_ + "zap.wav"));
  ASSERT_TRUE(waitForLine("LUA.0: ended"));
  waitForOutput(1.2);
  const Peaks p = peaksOf(output_);
  // The beep at 270 adds 16000 on the left to the centred zap's 8000, giving 24000; the right
  // hears only the zap.
  EXPECT_NEAR(p.left, 24000, 2) << "both sounds on the left";
  EXPECT_NEAR(p.right, 8000, 2) << "only the module's on the right";
  EXPECT_FALSE(engine_->query(1)) << "the module's sound took no plug-in slot";
}

// Builds a 256-byte request record: command in byte 0, device and direction in byte 1, the
// reference in bytes 4..7 in native order, and the name from byte 8; the zeroed array keeps byte
// 255 zero, so the name stays terminated.
std::array<std::uint8_t, 256> request(int command, std::uint32_t ref, const char* name, std::uint8_t deviceAndDirection = 0) {
  std::array<std::uint8_t, 256> r{};
  r[0] = static_cast<std::uint8_t>(command);
  r[1] = deviceAndDirection;
  std::memcpy(&r[4], &ref, 4);
  std::strncpy(reinterpret_cast<char*>(&r[8]), name, 247);
  return r;
}

TEST_F(SoundOnDisk, RecordReportsPlayingThenFinished) {
  auto r = request(1, 77, "beep");
  // record answers in place: it clears byte 0 and puts the status in byte 2.
  engine_->record(r);
  EXPECT_EQ(r[0], 0) << "the command is cleared";
  EXPECT_EQ(r[2], 1) << "playing";
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Command 4 only asks for the status of reference 77.
  auto q = request(4, 77, "");
  engine_->record(q);
  EXPECT_EQ(q[2], 1);
  std::uint8_t status = 1;
  // Polls for up to 200 × 20 ms until the 0.2 s beep reports status 3.
  for (int i = 0; i < 200 && status != 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto again = request(4, 77, "");
    engine_->record(again);
    status = again[2];
  }
  EXPECT_EQ(status, 3) << "finished";
  EXPECT_TRUE(soundLogged("Sound: Ref 77, via IPC: Cmd=1, Wave=\"beep\""));
  EXPECT_TRUE(soundLogged("Sound: Ref 77, IPC: Status Response=1"));
  auto loop = request(2, 78, "beep", 0x28);  // device 8 (unnamed: the default), direction index 2 (90)
  engine_->record(loop);
  // Command 2 answers status 2, and stopping that sound with command 3 reports the same 3 as a
  // sound that finished.
  EXPECT_EQ(loop[2], 2);
  auto stop = request(3, 78, "");
  engine_->record(stop);
  EXPECT_EQ(stop[2], 3);
}

TEST(SoundNames, OutsideNamesStayInTheSoundFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"beep", "/s/beep.wav"}, {"sub\\ding.WAV", "/s/sub/ding.WAV"}, {"../secret", ""}, {"a/../../b", ""},
      {"/etc/passwd", ""}, {"\\x", ""}, {"%HOME%/x", ""}, {"C:x", ""}, {"", ""},
  };
  // Outside names must stay under the folder: backslashes become slashes and ".wav" is added when
  // missing, while parent steps, absolute paths, a leading backslash, %VAR%, a drive prefix and
  // the empty name all resolve to "".
  for (const auto& [name, path] : cases) EXPECT_EQ(SoundEngine::resolveOutsideName("/s/", name), path) << name;
  ::setenv("VEXLOR_SOUND_TEST", "/snd", 1);
  // Plug-in names, unlike outside names, expand %VAR%, and an absolute path is kept as given.
  EXPECT_EQ(SoundEngine::resolvePluginName("/p/", "%VEXLOR_SOUND_TEST%/x"), "/snd/x.wav");
  EXPECT_EQ(SoundEngine::resolvePluginName("/p/", "beep"), "/p/beep.wav");
  EXPECT_EQ(SoundEngine::resolvePluginName("/p/", "/abs/b.wav"), "/abs/b.wav");
}

TEST(MixerTest, SumsClipsLoopsAndEnds) {
  auto sound = std::make_shared<platform::PcmSound>();
  // The samples are two interleaved stereo frames: left 20000 and right -20000, twice.
  sound->samples = {20000, -20000, 20000, -20000};
  Mixer m;
  const int a = m.play(sound, {1, 1}, false, false);
  // The gain pair scales left and right, so this voice's right channel is halved; the third
  // argument loops it.
  const int b = m.play(sound, {1, 0.5f}, true, false);
  std::int16_t out[8];
  m.mix(out, 4);
  // Left of frame 0: 20000 + 20000 = 40000, clipped to 32767; right: -20000 + -10000 = -30000
  // fits.
  EXPECT_EQ(out[0], 32767) << "clipped";
  EXPECT_EQ(out[1], -30000);
  // out[4] is the left of frame 2: the two-frame sound has ended, and the looping voice starts
  // over at 20000.
  EXPECT_EQ(out[4], 20000) << "the first sound ended, the loop goes on";
  EXPECT_FALSE(m.playing(a));
  EXPECT_TRUE(m.playing(b));
  m.setFocused(false);
  // The fourth argument makes the voice focus-only, and the mixer was just told it has no focus.
  const int c = m.play(sound, {1, 1}, true, true);
  m.stop(b);
  m.mix(out, 2);
  // Voice b is stopped, so the only voice left is the focus-only one, which mixes to 0 while still
  // counting as playing.
  EXPECT_EQ(out[0], 0) << "focus-only voices are silent without the focus";
  EXPECT_TRUE(m.playing(c));
  // Per these expectations, 90 and 270 give full right and full left, while 22 and -1 give the
  // centre, 0.
  EXPECT_EQ(panFor(90), 10000);
  EXPECT_EQ(panFor(270), -10000);
  EXPECT_EQ(panFor(22), 0);
  EXPECT_EQ(panFor(-1), 0);
}

TEST(SoundDevices, EveryPresentDeviceListedOnceUnderAStableNumber) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::string>> listed;
    std::vector<std::string> present;
    // The numbers numberSoundDevices reports it filled in during this call.
    std::vector<int> filled;
    std::vector<std::pair<int, std::string>> after;  // numbers checked afterwards
  };
  const Case cases[] = {
      {"empty list: numbers in the system's order", {}, {"Speakers", "Headset"}, {1, 2}, {{1, "Speakers"}, {2, "Headset"}}},
      {"known devices keep their numbers, case ignored",
       {{3, "HEADSET"}, {1, "speakers"}},
       {"Speakers", "Headset"},
       {},
       {{1, "speakers"}, {3, "HEADSET"}, {2, ""}}},
      {"a description matching the start of a listed name is listed",
       {{2, "Speakers (High Definition Audio)"}},
       {"Speakers"},
       {},
       {{1, ""}}},
      {"a new device takes the first empty number",
       {{1, "Speakers"}, {3, "Headset"}},
       {"Speakers", "USB Audio", "Headset", "HDMI"},
       {2, 4},
       {{2, "USB Audio"}, {4, "HDMI"}}},
      {"a listed name that is only the start of a description is not that device",
       {{1, "USB"}},
       {"USB Audio"},
       {2},
       {{1, "USB"}, {2, "USB Audio"}}},
      {"the same description twice is listed once", {}, {"Dummy", "Dummy"}, {1}, {{1, "Dummy"}, {2, ""}}},
      {"an empty description is never listed", {}, {""}, {}, {{1, ""}}},
  };
  for (const Case& c : cases) {
    SoundDeviceList list{};
    for (const auto& [n, name] : c.listed) list[static_cast<std::size_t>(n)] = name;
    std::vector<std::string> heard;
    // The callback hears every present device in order, including duplicates and empty names that
    // get no number.
    EXPECT_EQ(numberSoundDevices(list, c.present, [&](const std::string& d) { heard.push_back(d); }), c.filled) << c.what;
    EXPECT_EQ(heard, c.present) << c.what << ": every device is enumerated";
    for (const auto& [n, name] : c.after) EXPECT_EQ(list[static_cast<std::size_t>(n)], name) << c.what << " Device" << n;
  }
  // All sixteen numbers taken: a new device is enumerated but not listed.
  SoundDeviceList full{};
  // Sixteen distinct names ("Device B" through "Device Q") fill numbers 1 to 16.
  for (int n = 1; n <= 16; ++n) full[static_cast<std::size_t>(n)] = "Device " + std::string(1, static_cast<char>('A' + n));
  // With no empty number left, the new device gets none and the list of filled numbers is empty.
  EXPECT_TRUE(numberSoundDevices(full, {"Another"}).empty());
}

TEST(SoundDevices, FindingAListedDevice) {
  const std::vector<std::string> present = {"Speakers", "USB Audio Device", "HDMI"};
  // Matching ignores case and accepts a listed name that starts with the device's description.
  EXPECT_EQ(findSoundDevice("speakers (high definition)", present), "Speakers");
  EXPECT_EQ(findSoundDevice("USB Audio Device", present), "USB Audio Device");
  // Unlike numberSoundDevices, here a listed name that is only the start of a description still
  // finds that device.
  EXPECT_EQ(findSoundDevice("usb", present), "USB Audio Device") << "a name shortened by hand";
  EXPECT_EQ(findSoundDevice("Headset", present), "");
  EXPECT_EQ(findSoundDevice("", present), "");
}

// Two devices; records which one each output was opened on. Nothing is ever rendered, so
// every sound keeps playing until stopped.
class TwoDeviceAudio final : public platform::AudioSystem {
 public:
  class Output final : public platform::AudioOutput {
   public:
    int rate() const override { return 44100; }
    // Every load gives the same 200 samples of 1000, whatever the file holds.
    platform::SysResult<platform::PcmSound> load(const std::string&, std::size_t) override {
      platform::PcmSound sound;
      sound.samples.assign(200, 1000);
      return platform::SysResult<platform::PcmSound>::success(std::move(sound));
    }
  };
  std::vector<std::string> devices() override { return {"Speakers", "Headset"}; }
  std::unique_ptr<platform::AudioOutput> open(const std::string& device, platform::RenderFunction, std::string*) override {
    std::lock_guard guard(lock);
    // Records the requested device name, "" for the default, one entry per output opened.
    opened.push_back(device);
    return std::make_unique<Output>();
  }
  std::mutex lock;
  std::vector<std::string> opened;
};

class SoundDevicesPlaying : public PluginFixture {};

TEST_F(SoundDevicesPlaying, ThePluginsDeviceNumberSelectsTheDevice) {
  TwoDeviceAudio audio;
  SoundSettings s;
  s.folder = folder_;
  s.devices[1] = "Speakers";
  // "HEADSET (USB)" starts with the present "Headset", ignoring case, so device 2 opens Headset.
  s.devices[2] = "HEADSET (USB)";
  SoundEngine engine(SoundEngine::Deps{&audio}, s);
  HostSeams seams;
  seams.sound = &engine;
  restartHost(settings(), seams);
  writeWave(folder_ + "beep.wav", 16000, 100);
  script("devices", R"(
local a = sound.play('beep', 2)
local b = sound.play('beep', 1)
local c = sound.play('beep', 7)
local d = sound.play('beep', 16)
ipc.log('playing ' .. tostring(sound.query(a) and sound.query(b) and sound.query(c) and sound.query(d)))
)");
  ASSERT_TRUE(run("devices"));
  ASSERT_TRUE(waitForLine("LUA.0: playing true"));
  {
    std::lock_guard guard(audio.lock);
    // Device 7 lists nothing and 16 is out of range: both take the default device ("").
    EXPECT_EQ(audio.opened, (std::vector<std::string>{"Headset", "Speakers", ""}));
  }
  // The plug-in is stopped here while the local engine and audio system still exist; they go out
  // of scope before the fixture's destructor runs.
  host_->killAtStop();
}

}  // namespace
}  // namespace vexlor::lua::test
