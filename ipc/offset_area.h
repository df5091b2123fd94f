// The OffsetArea: the 64 KB offset space (read image, write image, side buffer) and its one read and write path.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace vexlor::ipc {

inline constexpr std::uint32_t kAreaSize = 0x10000;
inline constexpr std::uint32_t kSideBufferStart = 0x0D70;
inline constexpr std::uint32_t kSideBufferEnd = 0x0D97;  ///< last offset that selects the side buffer
inline constexpr std::uint32_t kSideBufferSize = 128;
inline constexpr std::uint32_t kFirstWritableOffset = 0x10;
inline constexpr std::uint32_t kMaxWriteSize = 8192;

/// Source tags: who issued an access. Tags up to 127 are IPC windows.
inline constexpr std::uint32_t kTagVxlrMain = 0;
inline constexpr std::uint32_t kTagFs98Main = 1;
inline constexpr std::uint32_t kTagInProcess = 128;
inline constexpr std::uint32_t kTagLua = 0xF00D;
inline constexpr std::uint32_t kTagInternal = 0xFADE;
inline constexpr std::uint32_t kTagDeferred = 0xDEAF;

/// The write processing every accepted, non-intercepted write is handed to, piece by piece.
/// The simulator link replaces the default; the default copies the bytes into the read image.
class OffsetWriteHook {
 public:
  virtual ~OffsetWriteHook() = default;
  /// Processes bytes already in the write image starting at `offset`; lowers `remaining` by what
  /// it consumed and returns the offset at which processing continues, or 0 to stop.
  virtual std::uint32_t process(std::uint32_t offset, std::uint32_t& remaining, bool internal,
                                bool extra) = 0;
};

/// Write interceptions registered by plug-ins; filled in by the plug-in host.
class WriteInterceptor {
 public:
  virtual ~WriteInterceptor() = default;
  /// Offers a write that starts at `offset`, from the writer named by `sourceTag`; returns true
  /// when at least one interception took it (then the write changes neither image). Called from
  /// any writing thread.
  virtual bool intercept(std::uint32_t offset, const std::uint8_t* data, std::uint32_t size,
                         std::uint32_t sourceTag) = 0;
};

/// One logged access, handed to the log for its read or write line.
struct AccessLine {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t sourceTag = 0;
  std::uint32_t clientId = 0;      ///< the current IPC client id, for tags up to 127
  std::uint32_t releaseDelay = 0;  ///< the deferred-write delay, for tag 0xDEAF
};

/// Where read and write lines go; the log library implements it (formatting, repeat suppression).
class AccessLog {
 public:
  virtual ~AccessLog() = default;
  virtual void readLine(const AccessLine& line) = 0;
  virtual void writeLine(const AccessLine& line) = 0;
};

/// LogOptions bits this library tests.
inline constexpr std::uint64_t kLogWrites = 1ull << 2;
inline constexpr std::uint64_t kLogReads = 1ull << 3;
inline constexpr std::uint64_t kLogWeatherReads = 1ull << 11;
inline constexpr std::uint64_t kLogProcessRequest = 1ull << 28;
inline constexpr std::uint64_t kLogIpcAccess = 1ull << 29;
inline constexpr std::uint64_t kLogIpcWrites = 1ull << 30;

/// Walk state that the write processing reads and that the request walk owns.
struct RequestState {
  std::atomic<bool> requestInProgress{false};
  std::atomic<bool> deferredMode{false};
  std::atomic<std::uint32_t> releaseDelayMs{0};
  std::atomic<std::uint32_t> clientId{0};
};

/// The module-wide offset space. Reads and writes from any thread; copies are guarded by a
/// sequence lock so a reader never sees a multi-byte value half written by another thread
/// (pointers from GetAddr bypass the guard, as their users expect).
class OffsetArea {
 public:
  OffsetArea();
  OffsetArea(const OffsetArea&) = delete;
  OffsetArea& operator=(const OffsetArea&) = delete;

  /// Copies `size` bytes at `offset` to `destination`. Refused (false) when offset + size passes
  /// 65,536, destination is null with size > 0, or a side-buffer access would pass its 128 bytes.
  /// Inline: request walks call it once per record.
  [[nodiscard]] bool ReadOffsets(std::uint32_t offset, std::uint32_t size, void* destination,
                                 std::uint32_t sourceTag, bool fromIpc) {
    if (!readRangeAllowed(offset, size) || (destination == nullptr && size > 0)) return false;
    if (size == 0) return true;
    copyOut(offset, size, destination);
    if (readsLogged()) logRead(offset, size, destination, sourceTag, fromIpc);
    return true;
  }

  /// True when some reads get a log line; else a read is only its copy, which a caller that
  /// serves many reads at once may do with copyOut.
  [[nodiscard]] bool readsLogged() const {
    return (logOptions() & (kLogReads | kLogIpcAccess | kLogWeatherReads)) != 0;
  }
  /// ReadOffsets' copy, for a range readRangeAllowed accepts, with no log line.
  void copyOut(std::uint32_t offset, std::uint32_t size, void* destination) const {
    const std::uint8_t* from = inSide(offset) ? side_ + (offset - kSideBufferStart) : readImage_ + offset;
    guardedCopyOut(from, destination, size);
  }

  /// Writes into the write image (or side buffer), offers the write to the interceptions and
  /// hands it to the OffsetWriteHook. Refused (false) below 0x10, above 8192 bytes, past 65,536,
  /// past the side buffer, or with a null source. True also when intercepted.
  [[nodiscard]] bool WriteOffsets(std::uint32_t offset, std::uint32_t size, const void* source,
                                  std::uint32_t sourceTag, bool fromIpc, bool extra);

  /// The module's own convenience write: flag 0 writes with tag 128, any other flag with tag
  /// 0xFADE; a negative flag also sets the extra flag.
  [[nodiscard]] bool writeOwn(std::uint32_t offset, std::uint32_t size, const void* source, int flag);

  /// True when WriteOffsets would not refuse the range for its bounds.
  [[nodiscard]] static bool writeRangeAllowed(std::uint32_t offset, std::uint32_t size) {
    return offset >= kFirstWritableOffset && size <= kMaxWriteSize && readRangeAllowed(offset, size);
  }
  /// True when ReadOffsets would not refuse the range for its bounds.
  [[nodiscard]] static bool readRangeAllowed(std::uint32_t offset, std::uint32_t size) {
    if (std::uint64_t{offset} + size > kAreaSize) return false;
    return !inSide(offset) || std::uint64_t{offset - kSideBufferStart} + size <= kSideBufferSize;
  }

  // Guarded access to the images for the simulator link and the write processing. Ranges must
  // lie inside the image (asserted); these never touch the side buffer.
  void storeRead(std::uint32_t offset, const void* source, std::uint32_t size);
  void storeWrite(std::uint32_t offset, const void* source, std::uint32_t size);
  void loadRead(std::uint32_t offset, void* destination, std::uint32_t size) const;
  void loadWrite(std::uint32_t offset, void* destination, std::uint32_t size) const;
  /// Copies bytes of the write image into the read image (a write accepted locally).
  void copyWriteToRead(std::uint32_t offset, std::uint32_t size);
  /// Copies bytes of the read image into the write image (so partial writes combine).
  void copyReadToWrite(std::uint32_t offset, std::uint32_t size);
  /// Sets bits in the 16-bit read-image word at offset.
  void setReadBits16(std::uint32_t offset, std::uint16_t bits);
  /// Copies the side buffer out, for the write processing that reads commands there.
  void loadSide(std::uint32_t index, void* destination, std::uint32_t size) const;

  /// Batch access for the simulator link, which converts many values straight into the images:
  /// hold a batch (beginBatch .. endBatch, not nested, no other area call in between) while
  /// changing them through these spans, so readers never see a value half written.
  [[nodiscard]] std::uint8_t* readImageForBatch() { return readImage_; }
  [[nodiscard]] std::uint8_t* writeImageForBatch() { return writeImage_; }
  void beginBatch() { beginWrite(); }
  void endBatch() { endWrite(); }

  /// Address of an offset in the read image, unguarded. Offset 0x11D4 gives a private value
  /// that starts as 0xFFFFFFFF; offsets above 0xFFFF give null.
  [[nodiscard]] std::uint8_t* GetAddr(std::uint32_t offset);

  /// The 0xD008 stamp: request it now; the walk and the 55 ms tick service it.
  void requestStampD008(std::uint32_t tickMs);
  /// Writes the tick count into 0xD008 (plus 1 when unchanged) once 220 ms have passed.
  void serviceStampD008(std::uint32_t tickMs);
  /// True while a stamp is requested and not yet serviced.
  [[nodiscard]] bool stampPending() const { return stampRequestMs_.load(std::memory_order_relaxed) != 0; }

  void setStartupComplete() { startupComplete_.store(true, std::memory_order_release); }
  [[nodiscard]] bool startupComplete() const { return startupComplete_.load(std::memory_order_acquire); }

  // Collaborators, installed by the module before service starts (not while accesses run).
  /// Null restores the default that copies written bytes into the read image.
  void setWriteHook(OffsetWriteHook* hook);
  void setInterceptor(WriteInterceptor* interceptor) { interceptor_ = interceptor; }
  void setAccessLog(AccessLog* log) { accessLog_ = log; }

  // Settings the access path consults; may change at any time.
  void setLogOptions(std::uint64_t options) { logOptions_.store(options, std::memory_order_relaxed); }
  [[nodiscard]] std::uint64_t logOptions() const { return logOptions_.load(std::memory_order_relaxed); }
  void setLogRCwindow(bool on) { logRCwindow_.store(on, std::memory_order_relaxed); }
  void setNoActionOn7B91(bool on) { noActionOn7B91_.store(on, std::memory_order_relaxed); }
  /// The first byte last written at 0x7B91 while NoActionOn7B91 is set.
  [[nodiscard]] std::uint8_t lastSeen7B91() const { return lastSeen7B91_.load(std::memory_order_relaxed); }

  RequestState& requestState() { return requestState_; }

 private:
  class DefaultHook final : public OffsetWriteHook {
   public:
    explicit DefaultHook(OffsetArea& area) : area_(area) {}
    std::uint32_t process(std::uint32_t offset, std::uint32_t& remaining, bool internal,
                          bool extra) override;

   private:
    OffsetArea& area_;
  };

  static bool inSide(std::uint32_t offset) { return offset >= kSideBufferStart && offset <= kSideBufferEnd; }
  // Readers take no lock: they look and look again when a writer was active meanwhile.
  template <typename Look>
  auto guardedLook(Look look) const {
    for (;;) {
      const std::uint32_t before = sequence_.load(std::memory_order_acquire);
      if (before & 1u) continue;
      const auto seen = look();
      std::atomic_thread_fence(std::memory_order_acquire);
      if (sequence_.load(std::memory_order_relaxed) == before) return seen;
    }
  }
  void guardedCopyOut(const std::uint8_t* from, void* to, std::uint32_t size) const {
    guardedLook([&] {
      copyBytes(to, from, size);
      return true;
    });
  }
  // Most accesses are of 1, 2, 4 or 8 bytes: one move each instead of a call.
  static void copyBytes(void* to, const void* from, std::uint32_t size) {
    switch (size) {
      case 1: std::memcpy(to, from, 1); break;
      case 2: std::memcpy(to, from, 2); break;
      case 4: std::memcpy(to, from, 4); break;
      case 8: std::memcpy(to, from, 8); break;
      default: std::memcpy(to, from, size);
    }
  }
  /// Writes the read line when the log options ask for one.
  void logRead(std::uint32_t offset, std::uint32_t size, const void* destination, std::uint32_t sourceTag,
               bool fromIpc) const;
  void beginWrite() const;
  void endWrite() const;

  alignas(64) std::uint8_t readImage_[kAreaSize];
  alignas(64) std::uint8_t writeImage_[kAreaSize];
  alignas(64) std::uint8_t side_[kSideBufferSize];
  std::uint32_t private11D4_ = 0xFFFFFFFF;

  mutable std::mutex writerLock_;
  mutable std::atomic<std::uint32_t> sequence_{0};

  std::atomic<bool> startupComplete_{false};
  std::atomic<std::uint64_t> logOptions_{0};
  std::atomic<bool> logRCwindow_{false};
  std::atomic<bool> noActionOn7B91_{false};
  std::atomic<std::uint8_t> lastSeen7B91_{0};
  std::atomic<std::uint32_t> stampRequestMs_{0};

  DefaultHook defaultHook_{*this};
  OffsetWriteHook* hook_ = &defaultHook_;
  WriteInterceptor* interceptor_ = nullptr;
  AccessLog* accessLog_ = nullptr;
  RequestState requestState_;
};

}  // namespace vexlor::ipc
