// Sound slots for plug-ins and outside programs, device outputs with their mixers, and the loader thread.
#include "lua/sound_engine.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lua/sound_devices.h"
#include "platform/text.h"

namespace vexlor::lua {
namespace {

constexpr const char* kPlayNow = "Sound: Id %d, PlayNow(\"%s\")%s";
constexpr const char* kPlayTheSound = "Sound: Id %d, PlayTheSound(\"%s\")";
constexpr const char* kCreateFailed = "*** DirectSoundCreate Failed, Error %d";
constexpr const char* kOpenFailed = "*** mmioOpen Failed, Error %d";
constexpr const char* kStopping = "Sound: Id %d DeActivate: stopping sound forcibly ...";
constexpr const char* kWaiting = "Sound: Id %d DeActivate: waiting till stopped";
constexpr const char* kReleasing = "Sound: Id %d EndPlay: releasing buffer";
constexpr const char* kAllDone = "Sound: Id %d EndPlay: all done!";
constexpr const char* kNotPlaying = "Sound: Id %d DeActivate: sound not playing now ...";
constexpr const char* kViaIpc = "Sound: Ref %d, via IPC: Cmd=%d, Wave=\"%s\"";
constexpr const char* kSameRef = "Sound: Ref %d, via IPC: Same REF used, previous sound to be stopped";
constexpr const char* kStatus = "Sound: Ref %d, IPC: Status Response=%d";
// The name field fills the rest of the 256-byte record: it starts at byte 8, and 8 + 248 = 256.
constexpr std::size_t kNameField = 248;
// Plug-in names are cut to this many characters before any other step of resolution.
constexpr std::size_t kMaxPluginName = 260;

// The check ignores case, so "a.WAV" stays as it is and "a" becomes "a.wav".
std::string withWav(std::string path) {
  if (!platform::endsWithIgnoreCase(path, ".wav")) path += ".wav";
  return path;
}

}  // namespace

SoundEngine::SoundEngine(Deps deps, SoundSettings settings) : deps_(std::move(deps)), settings_(std::move(settings)) {
  // The trailing '/' lets resolveOutsideName join the folder and a relative name directly.
  if (!settings_.folder.empty() && settings_.folder.back() != '/') settings_.folder += '/';
  // The loader thread starts here and runs until closeOutputs sets stopping_. It takes lock_
  // whenever it touches jobs, slots or outputs.
  loader_ = std::thread([this] { loaderLoop(); });
}

SoundEngine::~SoundEngine() { closeOutputs(); }

// The order matters. First every slot ends under the lock. Then the loader is woken and joined
// with the lock released, because it needs the lock to leave its wait. Only then are the outputs
// removed, because the loader may still be holding an output pointer while it loads. A second
// call, such as the one from the destructor, finds the loader already joined and the map empty.
void SoundEngine::closeOutputs() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    for (int i = 0; i < kSlots; ++i) {
      if (plugin_[static_cast<std::size_t>(i)].number != 0) end(plugin_[static_cast<std::size_t>(i)], true, i + 1);
      if (ipc_[static_cast<std::size_t>(i)].number != 0) end(ipc_[static_cast<std::size_t>(i)], true, i + 1);
    }
  }
  jobWake_.notify_all();
  if (loader_.joinable()) loader_.join();
  std::map<std::string, Output> closing;
  {
    std::lock_guard guard(lock_);
    // Once closed_ is set, output() returns null, so any later play or record ends its sound at
    // once.
    closed_ = true;
    closing.swap(outputs_);
  }
  closing.clear();  // closes the devices (their callbacks finish first)
}

void SoundEngine::logLine(const char* format, ...) const {
  // Nothing is formatted unless the sound log bit (kLogSound) is set in the sink's options.
  if (!(deps_.log->options() & kLogSound)) return;
  va_list args;
  va_start(args, format);
  deps_.log->line(platform::formatTextV(format, args));
  va_end(args);
}

std::string SoundEngine::deviceName(int n) const {
  // Device 0 means device 1. The entry may be empty when no name was configured.
  if (n == 0) n = 1;
  if (n < 1 || n > 16) return {};
  return settings_.devices[static_cast<std::size_t>(n)];
}

std::string SoundEngine::resolvePluginName(const std::string& pluginFolder, std::string_view name) {
  std::string text(name.substr(0, kMaxPluginName));
  for (char& c : text)
    if (c == '\\') c = '/';
  // "%VAR%rest" becomes the variable's value followed by rest. An unset variable contributes
  // nothing, so "%X%/a" becomes "/a.wav". Without a closing '%', the text is kept whole.
  if (!text.empty() && text.front() == '%') {
    const auto close = text.find('%', 1);
    if (close != std::string::npos) {
      const char* value = std::getenv(text.substr(1, close - 1).c_str());
      text = std::string(value ? value : "") + text.substr(close + 1);
    }
    return withWav(text);
  }
  // A name counts as absolute when it starts with '/' or contains ':' anywhere. Any other name is
  // appended to pluginFolder without a separator being added.
  if (!text.empty() && (text.front() == '/' || text.find(':') != std::string::npos)) return withWav(text);
  return withWav(pluginFolder + text);
}

std::string SoundEngine::resolveOutsideName(const std::string& folder, std::string_view name) {
  // A name is refused if it is empty, starts with '/', '\', '%' or a drive prefix, or contains ':'
  // anywhere. Refusal is signalled by an empty result.
  if (name.empty() || name.front() == '/' || name.front() == '\\' || name.front() == '%' ||
      name.find(':') != std::string_view::npos)
    return {};
  std::string text(name);
  for (char& c : text)
    if (c == '\\') c = '/';
  // No part may climb out of the folder.
  std::size_t start = 0;
  // The text is split on '/' and each part is compared whole with "..". So "a/../b" is refused,
  // while "a..b" and "a//b" pass. The `<=` bound still checks the empty last part after a trailing
  // '/'.
  while (start <= text.size()) {
    const auto slash = text.find('/', start);
    const std::string_view part = std::string_view(text).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") return {};
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return withWav(folder + text);
}

SoundEngine::Output* SoundEngine::output(int device) {
  // The caller must hold lock_.
  if (deps_.audio == nullptr || closed_) return nullptr;
  // Numbers outside 1..16 fall back to 0, the default device.
  const std::size_t number = device >= 1 && device <= 16 ? static_cast<std::size_t>(device) : 0;
  if (!resolved_[number]) {
    // A numbered device is found once by the start of its name; without one the default serves.
    resolved_[number] = number != 0 && !settings_.devices[number].empty()
                            ? findSoundDevice(settings_.devices[number], deps_.audio->devices())
                            : std::string();
  }
  const std::string& name = *resolved_[number];
  auto it = outputs_.find(name);
  // The pointer stays valid because map nodes do not move. Entries are removed only in
  // closeOutputs, after the loader has been joined.
  if (it != outputs_.end()) return &it->second;
  auto mixer = std::make_shared<Mixer>();
  std::string error;
  // The callback holds its own shared reference to the mixer, so it never depends on the map
  // entry.
  auto out = deps_.audio->open(name, [mixer](std::int16_t* stereo, std::size_t frames) { mixer->mix(stereo, frames); }, &error);
  // A failed open is not stored, so the next call tries to open the device again.
  if (!out) return nullptr;
  Output& o = outputs_[name];
  o.mixer = std::move(mixer);
  o.out = std::move(out);
  return &o;
}

void SoundEngine::end(Slot& s, bool forced, int id) {
  if (forced && (s.flags & soundflag::kPlaying)) {
    logLine(kStopping, id);
    logLine(kWaiting, id);
  }
  // Only a slot that has a voice touches its output. Resetting the slot to its defaults then frees
  // its number.
  if (s.voice != 0) {
    if (Output* o = output(s.device)) o->mixer->stop(s.voice);
  }
  if (s.flags & soundflag::kPlaying) {
    logLine(kReleasing, id);
    logLine(kAllDone, id);
  }
  s = Slot{};
}

int SoundEngine::play(const std::string& pluginFolder, std::string_view name, int device, int volume, int direction, bool loop) {
  int index = -1;
  {
    std::lock_guard guard(lock_);
    // The search is round-robin from next_. For example, with next_ = 255, slot 255 busy and slot
    // 0 free, the result is index 0 and next_ becomes 1.
    for (int k = 0; k < kSlots; ++k) {
      const int i = (next_ + k) % kSlots;
      if (plugin_[static_cast<std::size_t>(i)].number == 0) {
        index = i;
        break;
      }
    }
    if (index < 0) return 0;
    next_ = (index + 1) % kSlots;
    Slot& s = plugin_[static_cast<std::size_t>(index)];
    s = Slot{};
    s.number = index + 1;
    // Only 0..15 are kept; anything else becomes 0, which is the default device.
    s.device = device < 0 || device >= 16 ? 0 : device;
    // A negative volume marks the sound as focus-only and uses its magnitude. Only the top is
    // clamped: -150 gives 100.
    if (volume < 0) {
      s.flags |= soundflag::kFocusOnly;
      volume = -volume;
    }
    s.volume = std::min(volume, 100);
    // Directions wrap at 360, so 450 is treated as 90. A negative direction means no pan.
    s.pan = panFor(direction < 0 ? -1 : direction % 360);
    // The loading flag reserves the slot while the file loads outside the lock. If end() resets
    // the slot in the meantime, startLoaded finds number 0 and drops the result.
    s.loading = true;
    if (loop) s.flags |= soundflag::kLoop;
  }
  const int id = index + 1;
  const std::string path = resolvePluginName(pluginFolder, name);
  logLine(kPlayNow, id, path.c_str(), loop ? " loop" : "");
  logLine(kPlayTheSound, id, path.c_str());
  platform::AudioOutput* out = nullptr;
  {
    std::lock_guard guard(lock_);
    if (Output* o = output(plugin_[static_cast<std::size_t>(index)].device)) out = o->out.get();
  }
  if (out == nullptr) {
    logLine(kCreateFailed, -1);
    std::lock_guard guard(lock_);
    // The reference is still returned, but the slot is already free, so query and stop treat it as
    // ended.
    end(plugin_[static_cast<std::size_t>(index)], false, id);
    return id;
  }
  // The load runs on the caller's thread. Plug-in slots do not use generations, so 0 is passed.
  startLoaded(false, index, 0, out->load(path, settings_.maxFileBytes));
  return id;
}

void SoundEngine::startLoaded(bool ipc, int index, std::uint32_t generation, platform::SysResult<platform::PcmSound> loaded) {
  std::lock_guard guard(lock_);
  // Each new IPC job for a slot raises that slot's generation. A result from an older job is
  // therefore discarded.
  if (ipc && ipcGeneration_[static_cast<std::size_t>(index)] != generation) return;  // the slot moved on
  Slot& s = (ipc ? ipc_ : plugin_)[static_cast<std::size_t>(index)];
  if (s.number == 0 || !s.loading) return;
  s.loading = false;
  if (!loaded) {
    logLine(kOpenFailed, loaded.error());
    s.flags = soundflag::kEnded;
    // An IPC slot keeps its number with the kEnded flag. statusOf then reports 3 once and frees
    // the slot.
    if (!ipc) s = Slot{};  // a plug-in's number is freed at once; the record keeps "ended" until asked
    return;
  }
  Output* o = output(s.device);
  // The slot and the mixer voice share the decoded samples.
  s.data = std::make_shared<const platform::PcmSound>(loaded.take());
  s.voice = o ? o->mixer->play(s.data, gainFor(s.volume, s.pan), (s.flags & soundflag::kLoop) != 0,
                               (s.flags & soundflag::kFocusOnly) != 0)
              : 0;
  // A missing output or a full mixer ends the sound the same way a failed load does.
  if (s.voice == 0) {
    s.flags = soundflag::kEnded;
    if (!ipc) s = Slot{};
    return;
  }
  s.flags |= soundflag::kPlaying;
}

bool SoundEngine::playFile(const std::string& path) {
  platform::AudioOutput* out = nullptr;
  std::shared_ptr<Mixer> mixer;
  {
    std::lock_guard guard(lock_);
    // Output 0 is the default device.
    Output* o = output(0);
    if (o == nullptr) return false;
    out = o->out.get();  // outputs stay until the engine goes
    mixer = o->mixer;
  }
  // The file loads with the lock released. The voice id is dropped, so the sound runs to its end
  // and the engine never stops it.
  auto loaded = out->load(path, settings_.maxFileBytes);
  if (!loaded) return false;
  return mixer->play(std::make_shared<const platform::PcmSound>(loaded.take()), gainFor(100, 0), false, false) != 0;
}

void SoundEngine::stop(int ref) {
  if (ref < 1 || ref > kSlots) return;
  std::lock_guard guard(lock_);
  Slot& s = plugin_[static_cast<std::size_t>(ref - 1)];
  // Only a playing slot is ended. A slot that is still loading is left alone.
  if (s.number != 0 && (s.flags & soundflag::kPlaying)) end(s, true, ref);
}

bool SoundEngine::query(int ref) {
  if (ref < 1 || ref > kSlots) return false;
  std::lock_guard guard(lock_);
  Slot& s = plugin_[static_cast<std::size_t>(ref - 1)];
  if (s.number == 0 || !(s.flags & soundflag::kPlaying)) return false;
  Output* o = output(s.device);
  // A voice that reached its end is inactive in the mixer. In that case the slot is freed here and
  // false is returned.
  if (o && o->mixer->playing(s.voice)) return true;
  logLine(kNotPlaying, ref);
  end(s, false, ref);
  return false;
}

void SoundEngine::adjust(int ref, int volume, int direction) {
  if (ref < 1 || ref > kSlots) return;
  std::lock_guard guard(lock_);
  Slot& s = plugin_[static_cast<std::size_t>(ref - 1)];
  if (s.number == 0 || !(s.flags & soundflag::kPlaying)) return;
  // Unlike play, this clamps volume at both ends. The focus-only flag is kept.
  s.volume = std::clamp(volume, 0, 100);
  s.pan = panFor(direction < 0 ? -1 : direction % 360);
  if (Output* o = output(s.device)) o->mixer->adjust(s.voice, gainFor(s.volume, s.pan));
}

void SoundEngine::tick(bool focused) {
  std::lock_guard guard(lock_);
  // Every output's mixer learns the focus state, so focus-only voices go silent or resume.
  for (auto& [name, o] : outputs_) o.mixer->setFocused(focused);
  // Only plug-in slots are swept here. IPC slots are freed when statusOf reports on them.
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = plugin_[static_cast<std::size_t>(i)];
    if (s.number == 0 || !(s.flags & soundflag::kPlaying)) continue;
    Output* o = output(s.device);
    if (o && o->mixer->playing(s.voice)) continue;
    logLine(kNotPlaying, i + 1);
    end(s, false, i + 1);
  }
}

std::uint32_t SoundEngine::statusOf(Slot& s, int id) {
  // Status 3 covers a free slot, a finished sound and a failed or refused one. A slot that is
  // loading or playing gives 2 if it loops, else 1.
  if (s.number == 0) return 3;
  if (s.flags & soundflag::kPlaying) {
    Output* o = output(s.device);
    if (!o || !o->mixer->playing(s.voice)) {
      end(s, false, id);
      return 3;
    }
  } else if (!s.loading) {
    // A slot that is neither playing nor loading has ended or failed. It is reported once and then
    // freed.
    s = Slot{};  // ended or failed: reported once, then the slot is free
    return 3;
  }
  return (s.flags & soundflag::kLoop) ? 2 : 1;
}

void SoundEngine::record(std::span<std::uint8_t, 256> r) {
  // The record layout is: byte 0 the command, byte 1 the device (low nibble) and direction (high
  // nibble), bytes 4..7 the reference in host byte order, and bytes 8..255 the name.
  const int command = r[0];
  std::uint32_t ref;
  std::memcpy(&ref, r.data() + 4, 4);
  // The buffer is one byte longer than the field and zeroed, so the name is always terminated.
  char name[kNameField + 1] = {};
  std::memcpy(name, r.data() + 8, kNameField);
  logLine(kViaIpc, static_cast<int>(ref), command, name);
  r[0] = 0;
  if (ref == 0) return;  // a reference of 0 marks no command
  std::uint32_t status = 3;
  Job job;
  {
    std::lock_guard guard(lock_);
    // found is the first slot holding this reference, and free is the first unused slot.
    int found = -1, free = -1;
    for (int i = 0; i < kSlots; ++i) {
      const Slot& s = ipc_[static_cast<std::size_t>(i)];
      if (s.number != 0 && s.ref == ref && found < 0) found = i;
      if (s.number == 0 && free < 0) free = i;
    }
    if (command == 1 || command == 2) {
      if (found >= 0) {
        logLine(kSameRef, static_cast<int>(ref));
        end(ipc_[static_cast<std::size_t>(found)], true, found + 1);
        // Replaying a reference reuses its own slot.
        free = found;
      }
      if (free < 0) {
        // Every slot busy: take the first whose sound neither plays nor is being stopped.
        for (int i = 0; i < kSlots && free < 0; ++i) {
          Slot& s = ipc_[static_cast<std::size_t>(i)];
          Output* o = s.voice ? output(s.device) : nullptr;
          // A slot that is still loading is never taken, because a job for it may be in flight.
          if (!s.loading && !(s.flags & soundflag::kStopRequested) && !(o && o->mixer->playing(s.voice))) {
            end(s, false, i + 1);
            free = i;
          }
        }
      }
      if (free >= 0) {
        Slot& s = ipc_[static_cast<std::size_t>(free)];
        s = Slot{};
        s.number = free + 1;
        s.ref = ref;
        // For example, byte 0x23 gives device 3 and n = 2, so direction 90 and full right pan. A
        // low nibble of 0 means device 1. High nibbles 9..15 wrap, so 9 acts as direction 0, while
        // 8 means no direction.
        s.device = (r[1] & 0x0F) == 0 ? 1 : (r[1] & 0x0F);
        const int n = (r[1] >> 4) % 9;
        s.pan = panFor(n == 8 ? -1 : 45 * n);
        s.volume = 100;
        if (command == 2) s.flags |= soundflag::kLoop;
        const std::string path = resolveOutsideName(settings_.folder, name);
        // A refused name or an unavailable device leaves the slot ended. The statusOf call below
        // then reports 3 and frees it in this same call.
        if (path.empty() || output(s.device) == nullptr) {
          s.flags = soundflag::kEnded;
        } else {
          s.loading = true;
          // The raised generation invalidates any older job still queued for this slot.
          job = Job{true, free, ++ipcGeneration_[static_cast<std::size_t>(free)], path};
        }
        found = free;
      }
    } else if (command == 3 && found >= 0) {
      end(ipc_[static_cast<std::size_t>(found)], true, found + 1);
      // After a stop, found is cleared, so the status stays 3.
      found = -1;
    }
    if (found >= 0) status = statusOf(ipc_[static_cast<std::size_t>(found)], found + 1);
  }
  // A job exists only when a load was queued, which is when its path is non-empty.
  if (!job.path.empty()) {
    {
      std::lock_guard guard(lock_);
      jobs_.push_back(std::move(job));
    }
    jobWake_.notify_all();
  }
  logLine(kStatus, static_cast<int>(ref), static_cast<int>(status));
  // The reply leaves byte 0 cleared, the status in byte 2 and byte 3 zeroed.
  r[2] = static_cast<std::uint8_t>(status);
  r[3] = 0;
}

void SoundEngine::loaderLoop() {
  std::unique_lock lock(lock_);
  while (true) {
    jobWake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    // Stopping wins over pending jobs; queued loads are abandoned.
    if (stopping_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    Output* o = output(ipc_[static_cast<std::size_t>(job.index)].device);
    platform::AudioOutput* out = o ? o->out.get() : nullptr;
    // The lock is released while the file decodes, so record() and tick() are not blocked. It must
    // be free before startLoaded runs, because startLoaded locks the same non-recursive mutex.
    lock.unlock();
    auto loaded = out ? out->load(job.path, settings_.maxFileBytes)
                      : platform::SysResult<platform::PcmSound>::failure(ENODEV, "no device");
    startLoaded(true, job.index, job.generation, std::move(loaded));
    lock.lock();
  }
}

}  // namespace vexlor::lua
