// The device list: opening serial and HID devices, their read and write threads, queues and closing.
#include "lua/com_devices.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "lua/event_hub.h"
#include "platform/text.h"

namespace vexlor::lua {
namespace {

// Used by queueWrite: the device name, at most the first 8 bytes of the zero-padded record as
// text, then a direction word and a source name.
constexpr const char* kVriLine = "VRI %s <--- %.8s [%s %s]";
// Indexed by RecordSource values 0 to 3; queueWrite prints "from" before the first two names and
// "to" before the others.
constexpr const char* kSourceNames[] = {"Lua Plug-in", "VEXLOR init", "Device", "VRI Driver"};
constexpr const char* kReadLogStart = "%s: % 3d bytes: ";
constexpr const char* kReadLogName = "COMread";
// Continuation lines of a hex dump in logRead start with this many spaces.
constexpr std::size_t kReadLogIndent = 26;
// Size of each read taken while the input queue is full; those bytes are read and then discarded.
constexpr std::size_t kDropChunk = 512;
constexpr std::uint64_t kStartingWaitMs = 25;
constexpr std::uint64_t kWriteIntervalMs = 20;
// How long stopAndFree waits for the reader, and the extra time it gives the writer beyond the
// drain time.
constexpr std::uint64_t kReadStopGraceMs = 200;

// Milliseconds on the steady clock, so the writer's drain deadline does not move when wall-clock
// time is changed.
std::uint64_t nowMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

}  // namespace

ComDevices::ComDevices(Deps deps, ComSettings settings) : deps_(std::move(deps)), settings_(settings) {
  // The read loop time is capped at 20 ms here; readLoop also raises 0 to 1.
  if (settings_.readLoopMs > 20) settings_.readLoopMs = 20;
  // Without an injected starter, threads go to platform::startThread under the given name.
  if (!deps_.startThread) {
    deps_.startThread = [](const std::string& name, std::function<void(const platform::StopToken&)> body) {
      return platform::startThread({name, 0}, std::move(body));
    };
  }
}

// Stops every device's threads and closes its ports before the members they use go away.
ComDevices::~ComDevices() { closeAll(); }

std::size_t ComDevices::openCount() const {
  std::lock_guard guard(listLock_);
  return list_.size();
}

int ComDevices::openSerial(std::string_view name, std::uint32_t baud, int handshake, const void* owner) {
  // Empty names and names over 127 characters give handle 0, the same limit openSerialUnowned
  // keeps.
  if (name.empty() || name.size() > 127) return 0;
  // A plug-in opening a serial port the module already holds (same name in any case, no owner)
  // gets a new handle to that same device instead of a second open. The copy queue is emptied and
  // the device is marked shared, so appendCopy starts feeding it and reads through the handle come
  // from the copy queue.
  if (owner != nullptr) {
    std::shared_ptr<PortDevice> existing;
    {
      std::lock_guard guard(listLock_);
      for (const auto& d : list_) {
        if (d->owner == nullptr && !d->isHid() && platform::equalsIgnoreCase(d->name, name)) {
          existing = d;
          break;
        }
      }
    }
    if (existing) {
      {
        std::lock_guard guard(existing->lock);
        existing->copy.clear();
      }
      existing->shared.store(true);
      return deps_.handles->add(existing, HandleKind::Device);
    }
  }
  // The port opens and its threads start before any handle is made.
  auto d = openSerialDevice(name, baud, handshake, owner);
  if (!d) return 0;
  const int handle = deps_.handles->add(d, HandleKind::Device);
  // Handle 0 means the table took no entry; the device, already listed and running, is stopped and
  // removed again.
  if (handle == 0) stopAndFree(d);
  return handle;
}

std::shared_ptr<PortDevice> ComDevices::openSerialDevice(std::string_view name, std::uint32_t baud, int handshake,
                                                         const void* owner) {
  int error = 0;
  auto port = platform::openSerialPort(name, baud, handshake, &error);
  if (!port) return nullptr;
  auto d = std::make_shared<PortDevice>();
  d->name = std::string(name);
  d->owner = owner;
  const std::size_t transmit = port->transmitQueueSize();
  // Writes are cut to half the driver's transmit queue, kept between 1 and 512 bytes; an unknown
  // size (0) gives 512. E.g. 4096 gives 512, 600 gives 300, and 1 gives 0, clamped up to 1.
  d->writeChunk = transmit == 0 ? 512 : std::clamp<std::size_t>(transmit / 2, 1, 512);
  // Both directions are purged before the threads start, so bytes left from before the open are
  // neither delivered nor sent.
  port->purgeInput();
  port->purgeOutput();
  d->serial = std::move(port);
  start(d, false);
  return d;
}

std::shared_ptr<PortDevice> ComDevices::openSerialUnowned(std::string_view name, std::uint32_t baud) {
  // No handshake and no handle: the caller keeps the returned pointer, and close() never stops a
  // device without owner.
  if (name.empty() || name.size() > 127) return nullptr;
  return openSerialDevice(name, baud, 0, nullptr);
}

ComDevices::HidOpened ComDevices::openHid(const HidQuery& q, const void* owner) {
  HidOpened result;
  if (deps_.hid == nullptr) return result;
  // A text query needs both strings, an id query at least one nonzero id; otherwise nothing is
  // opened.
  if (q.byText ? (q.manufacturer.empty() || q.productText.empty()) : (q.vendor == 0 && q.product == 0)) return result;
  int matches = 0;
  platform::HidDeviceInfo chosen;
  bool found = false;
  for (const auto& info : deps_.hid->enumerate()) {
    // Text matching is a case-sensitive substring search in both strings.
    const bool match = q.byText ? info.manufacturer.find(q.manufacturer) != std::string::npos &&
                                      info.productName.find(q.productText) != std::string::npos
                                : info.vendor == q.vendor && info.product == q.product;
    // q.index picks among matches in enumeration order, counting from 0: the comparison uses the
    // count before incrementing, so index 1 takes the second match.
    if (match && matches++ == q.index) {
      chosen = info;
      found = true;
      break;
    }
  }
  if (!found) return result;
  // The path is opened twice: hidRead for the read thread alone, hidWrite for writes and requests
  // under ioLock. If either open fails, the empty result returns and d, with whatever it opened,
  // is destroyed.
  auto d = std::make_shared<PortDevice>();
  d->hidWrite = deps_.hid->open(chosen.path);
  if (!d->hidWrite) return result;
  d->hidRead = deps_.hid->open(chosen.path);
  if (!d->hidRead) return result;
  // Without a parsed descriptor the three report lengths stay 0.
  d->caps = parseReportDescriptor(deps_.hid->reportDescriptor(chosen.path));
  if (d->caps) {
    d->inputReportLength = d->caps->inputLength;
    d->outputReportLength = d->caps->outputLength;
    d->featureReportLength = d->caps->featureLength;
  }
  // The path, cut to 127 characters, is the name deviceChange matches against.
  d->name = chosen.path.substr(0, 127);
  d->owner = owner;
  d->reportId = q.reportId;
  d->vendor = chosen.vendor;
  d->product = chosen.product;
  d->version = chosen.version;
  d->manufacturer = chosen.manufacturer;
  d->productName = chosen.productName;
  d->serialNumber = chosen.serial;
  // 1 means connected; deviceChange and connected() move it to the other states.
  d->connection.store(1);
  d->writeChunk = 512;
  // The current input report is fetched once, with the report id in byte 0, before the threads
  // start; it is returned only when the request gave bytes and byte 0 is nonzero.
  if (d->inputReportLength > 0) {
    std::uint8_t report[1024] = {};
    report[0] = static_cast<std::uint8_t>(q.reportId);
    const int n = d->hidWrite->getInputReport({report, d->inputReportLength});
    if (n > 0 && report[0] != 0) result.currentReport.assign(reinterpret_cast<const char*>(report), d->inputReportLength);
  }
  // Started before a handle is made, as for serial: a failed add stops and removes the device and
  // returns a result with handle 0.
  start(d, true);
  result.handle = deps_.handles->add(d, HandleKind::Device);
  if (result.handle == 0) {
    stopAndFree(d);
    return HidOpened{};
  }
  result.inputLength = d->inputReportLength;
  result.featureLength = d->featureReportLength;
  result.outputLength = d->outputReportLength;
  return result;
}

void ComDevices::start(const std::shared_ptr<PortDevice>& d, bool hid) {
  {
    std::lock_guard guard(listLock_);
    // Front of the list, so the name searches in openSerial and deviceChange meet the newest
    // device first.
    list_.insert(list_.begin(), d);
  }
  // The threads hold the device; a close stops them before it lets go of its own references.
  d->readThread = deps_.startThread(hid ? "HidCommsRead" : "DevCommsRead",
                                    [this, d](const platform::StopToken& stop) { readLoop(d, stop); });
  d->writeThread = deps_.startThread(hid ? "HidCommsWrite" : "DevCommsWrite",
                                     [this, d](const platform::StopToken& stop) { writeLoop(d, stop); });
  // Both loops poll while state is -1; they begin only now, after both threads exist.
  d->state.store(0);
}

std::shared_ptr<PortDevice> ComDevices::device(int handle) const {
  auto d = deps_.handles->find<PortDevice>(handle, HandleKind::Device);
  // A device being closed (state 1) counts as not open even while its handle is still found.
  if (!d || d->state.load() == 1) return nullptr;
  return d;
}

void ComDevices::logRead(const std::uint8_t* bytes, std::size_t n) const {
  char head[64];
  std::snprintf(head, sizeof head, kReadLogStart, kReadLogName, static_cast<int>(n));
  std::string line = head;
  for (std::size_t i = 0; i < n; ++i) {
    // Sixteen bytes per line: 20 bytes give the header line with 16 hex pairs, then an indented
    // line with the last 4.
    if (i > 0 && i % 16 == 0) {
      log(line);
      line.assign(kReadLogIndent, ' ');
    }
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", bytes[i]);
    line += hex;
  }
  log(line);
}

void ComDevices::notifyInput(PortDevice& d, std::size_t waiting) {
  // Nothing happens without an event hub or when neither the ComInput nor the VriRead trap is
  // registered.
  if (deps_.events == nullptr ||
      (!deps_.events->registered(TrapKind::ComInput) && !deps_.events->registered(TrapKind::VriRead)))
    return;
  // Handle 0 (the device is in no table entry) sends no event.
  const int handle = deps_.handles->numberOf(&d, HandleKind::Device);
  if (handle != 0) deps_.events->onComInput(handle, waiting);
}

void ComDevices::readLoop(const std::shared_ptr<PortDevice>& d, const platform::StopToken& stop) {
  std::uint8_t buffer[1024];
  while (!stop.stopRequested() && d->state.load() == -1) stop.waitFor(kStartingWaitMs);
  const std::uint64_t loopMs = std::max<std::uint32_t>(settings_.readLoopMs, 1);  // 0 would spin a core
  // The loop ends when a stop is asked or when stopAndFree sets state 1.
  while (!stop.stopRequested() && d->state.load() == 0) {
    std::size_t room;
    {
      std::lock_guard guard(d->lock);
      // Room is measured under the lock, then the blocking read runs without it, so plug-in reads
      // and writes are not held up by the port.
      room = d->input.room();
    }
    if (d->serial) {
      // A full queue drops what arrives in 512-byte reads rather than stopping the device.
      const std::size_t want = room == 0 ? kDropChunk : room;
      const platform::SerialRead r = d->serial->read({buffer, want});
      // Only nonzero errors are stored; a later good read leaves the last error in place.
      if (r.error != 0) d->lastReadError.store(r.error);
      if (r.count > 0 && room > 0) {
        std::lock_guard guard(d->lock);
        (void)d->input.push({buffer, r.count});
      }
      if (r.count > 0 && (logOptions() & kLogSerialReads)) logRead(buffer, r.count);
    } else if (d->hidRead) {
      // 65 bytes when the descriptor gave no input length.
      const std::size_t length = d->inputReportLength > 0 ? d->inputReportLength : 65;
      // Reads with timeout 0 until nothing is pending, so every waiting report is queued in one
      // pass.
      while (!stop.stopRequested()) {
        // Without report ids the device sends none; reports keep a 0 id byte in front, as plug-ins expect.
        const bool ids = d->caps && d->caps->usesReportIds;
        // Cleared so a short report is queued padded with zeros to the full length.
        std::memset(buffer, 0, length);
        const int n = d->hidRead->read({buffer + (ids ? 0 : 1), length - (ids ? 0 : 1)}, 0);
        if (n < 0) d->lastReadError.store(d->hidRead->lastError());
        if (n <= 0) break;
        std::lock_guard guard(d->lock);
        // Each report is queued whole or not at all; without room for all length bytes it is
        // dropped.
        if (d->input.room() >= length) (void)d->input.push({buffer, length});
      }
    }
    std::size_t waiting;
    {
      std::lock_guard guard(d->lock);
      // The same queue read() takes from: input for an owned device, copy for one without owner.
      waiting = d->owner != nullptr ? d->input.count() : d->copy.count();
    }
    // Sent on every pass while bytes wait, not only when new ones arrive.
    if (waiting > 0) notifyInput(*d, waiting);
    stop.waitFor(loopMs);
  }
}

// Bytes stay queued until written and are dropped only afterwards, so the room check in queueWrite
// counts unsent output.
void ComDevices::writeLoop(const std::shared_ptr<PortDevice>& d, const platform::StopToken& stop) {
  std::uint8_t buffer[1024];
  while (!stop.stopRequested() && d->state.load() == -1) stop.waitFor(kStartingWaitMs);
  std::uint64_t deadline = 0;  // set once a stop is asked for: queued output gets this long to go out
  auto expired = [&] {
    if (deadline == 0 && (stop.stopRequested() || d->state.load() == 1)) deadline = nowMs() + settings_.drainMs;
    return deadline != 0 && nowMs() >= deadline;
  };
  while (true) {
    (void)expired();
    std::size_t n = 0;
    {
      std::lock_guard guard(d->lock);
      if (d->serial) {
        // Only the part up to the ring's end is taken, at most writeChunk bytes, so output that
        // wraps goes out in two passes; it is copied under the lock and written without it.
        const auto span = d->output.contiguous();
        n = std::min(span.size(), d->writeChunk);
        std::memcpy(buffer, span.data(), n);
      } else if (d->outputReportLength > 0 && d->output.count() >= d->outputReportLength) {
        // Records are queued whole, so a report is always there in full, even across the ring's end.
        n = d->outputReportLength;
        d->output.peek(buffer, n);
      }
    }
    if (n == 0) {
      // With nothing queued after a stop, the thread ends at once instead of waiting out the drain
      // time.
      if (deadline != 0) break;
      stop.waitFor(kWriteIntervalMs);
      continue;
    }
    bool ok = true;
    if (d->serial) {
      std::size_t done = 0;
      while (done < n) {
        const platform::SerialWrite w = d->serial->write({buffer + done, n - done});
        done += w.written;
        if (w.error != 0) {
          d->lastWriteError.store(w.error);
          ok = false;
          break;
        }
        // A full port keeps the rest: wait until it takes more, unless the drain time ran out.
        if (w.wouldBlock) {
          // Once the drain time has passed, the rest of this chunk is given up.
          if (expired()) {
            ok = false;
            break;
          }
          (void)d->serial->waitWritable(static_cast<int>(kWriteIntervalMs));
        }
      }
      // After a failed or abandoned write the port's pending output is purged.
      if (!ok) d->serial->purgeOutput();
    } else if (d->hidWrite) {
      // hidWrite is also used by plug-in calls, hence ioLock around the write.
      std::lock_guard io(d->ioLock);
      if (d->hidWrite->write({buffer, n}) < 0) {
        d->lastWriteError.store(d->hidWrite->lastError());
        ok = false;
      }
    }
    {
      std::lock_guard guard(d->lock);
      // The chunk is dropped whether or not it went out, so a failing record is not retried
      // forever.
      d->output.drop(n);
      if (!ok && deadline != 0) d->output.clear();  // nothing more will go out
    }
    // After a stop, the loop ends once the drain time has passed even if output remains.
    if (deadline != 0 && expired()) break;
  }
}

std::size_t ComDevices::queueWrite(PortDevice& d, std::string_view data, std::size_t length, RecordSource source) {
  // At most one ring's worth; length 0 queues nothing.
  length = std::min<std::size_t>(length, ByteQueue::kSize);
  if (length == 0) return 0;
  // Zero-filled, so data shorter than length is padded with zeros and longer data is cut.
  std::uint8_t record[ByteQueue::kSize] = {};
  std::memcpy(record, data.data(), std::min(data.size(), length));
  // A device with an output report length queues exactly one report: length 8 with a 65-byte
  // report queues 65 bytes and returns 8.
  const std::size_t size = d.outputReportLength > 0 ? d.outputReportLength : length;
  {
    std::lock_guard guard(d.lock);
    if (d.output.room() <= size) return 0;  // the queue holds at most 1023 bytes
    (void)d.output.push({record, size});
  }
  // Plug-in records are logged only at 8 bytes; records from the other sources at any length.
  if ((logOptions() & kLogVri) && (source != RecordSource::Plugin || length == 8)) {
    const int s = static_cast<int>(source);
    char line[256];
    std::snprintf(line, sizeof line, kVriLine, d.name.c_str(), reinterpret_cast<const char*>(record),
                  s <= 1 ? "from" : "to", kSourceNames[s]);
    log(line);
  }
  return length;
}

std::size_t ComDevices::read(PortDevice& d, ReadLimits limits, std::uint8_t* out) {
  std::lock_guard guard(d.lock);
  // Runs the reading rules under the queue lock, on input for an owned device and copy for one
  // without owner.
  return takeFromQueue(d.owner != nullptr ? d.input : d.copy, limits, out);
}

std::size_t ComDevices::waiting(PortDevice& d) {
  std::lock_guard guard(d.lock);
  return d.owner != nullptr ? d.input.count() : d.copy.count();
}

ComDevices::LastRecord ComDevices::readLast(PortDevice& d, int recordSize, std::uint8_t* out) {
  LastRecord result;
  // Record sizes outside 1 to 1024 give length 0 and leave the queue untouched.
  if (recordSize < 1 || recordSize > static_cast<int>(ByteQueue::kSize)) return result;
  const auto s = static_cast<std::size_t>(recordSize);
  std::size_t records = 0;
  std::lock_guard guard(d.lock);
  ByteQueue& q = d.owner != nullptr ? d.input : d.copy;
  std::uint8_t batch[ByteQueue::kSize];
  // The queue lock is held throughout, so the read thread adds nothing while records are drained.
  while (q.count() >= s) {
    // The largest multiple of s that fits the batch buffer, or every waiting byte if fewer. E.g. s
    // = 8 with 24 waiting: take 24, three records, bytes 16 to 23 copied, dropped 2.
    const std::size_t take = std::min(q.count(), (ByteQueue::kSize / s) * s);
    q.peek(batch, take);
    q.drop(take);
    const std::size_t whole = take / s;
    // The last whole record of the batch is copied, so out ends with the newest record seen.
    std::memcpy(out, batch + (whole - 1) * s, s);
    records += whole;
  }
  if (records > 0) {
    result.length = s;
    // Every record but the returned one counts as dropped.
    result.dropped = records - 1;
  }
  return result;
}

void ComDevices::appendCopy(PortDevice& d, std::span<const std::uint8_t, 8> record) {
  // Only devices shared with a plug-in keep a copy; a full copy queue drops the record.
  if (!d.shared.load()) return;
  std::lock_guard guard(d.lock);
  (void)d.copy.push(record);
}

int ComDevices::connected(PortDevice& d) {
  std::uint8_t v = d.connection.load();
  // Keeps bit 0 and clears bit 1 in one atomic step, retrying if the value changed meanwhile: 3
  // reads as 3 and then 1, 2 as 2 and then 0, while 1 and 0 stay.
  while (!d.connection.compare_exchange_weak(v, static_cast<std::uint8_t>(v & 1))) {
  }
  return v;
}

void ComDevices::close(int handle) {
  auto d = deps_.handles->find<PortDevice>(handle, HandleKind::Device);
  (void)deps_.handles->release(handle, HandleKind::Device);
  // The handle is released in every case; only owned devices are stopped, so a shared module port
  // keeps running after a plug-in closes its handle.
  if (d && d->owner != nullptr) stopAndFree(d);
}

void ComDevices::stopAndFree(const std::shared_ptr<PortDevice>& d) {
  {
    std::lock_guard guard(listLock_);
    auto it = std::find(list_.begin(), list_.end(), d);
    if (it == list_.end()) return;  // another caller is closing it
    list_.erase(it);
  }
  // Any handles still naming the device are released, then state 1 ends the reader's loop and arms
  // the writer's drain deadline.
  deps_.handles->releaseObject(d.get());
  d->state.store(1);
  // Stopped by their wake-ups: the writer lets queued output go out for the drain time first.
  const bool writerEnded = !d->writeThread || d->writeThread->stop(settings_.drainMs + kReadStopGraceMs);
  const bool readerEnded = !d->readThread || d->readThread->stop(kReadStopGraceMs);
  if (writerEnded && readerEnded) {
    // Ports close only when both threads ended, under ioLock so a plug-in call using hidWrite is
    // not cut off mid-use.
    std::lock_guard io(d->ioLock);
    if (d->serial) d->serial->purgeInput();
    d->serial.reset();
    d->hidWrite.reset();
    d->hidRead.reset();
  }
  // A thread left running holds the device; its handles close when the last holder lets go.
  d->writeThread.reset();
  d->readThread.reset();
}

void ComDevices::closeOwnedBy(const void* owner) {
  std::vector<std::shared_ptr<PortDevice>> mine;
  {
    std::lock_guard guard(listLock_);
    for (const auto& d : list_)
      if (d->owner == owner) mine.push_back(d);
  }
  // Collected under the list lock and stopped after it is released, since stopAndFree takes that
  // lock itself and waits for threads.
  for (const auto& d : mine) stopAndFree(d);
}

void ComDevices::closeAll() {
  std::vector<std::shared_ptr<PortDevice>> all;
  {
    std::lock_guard guard(listLock_);
    // A snapshot: stopAndFree erases from list_ under the same lock.
    all = list_;
  }
  for (const auto& d : all) stopAndFree(d);
}

void ComDevices::deviceChange(std::string_view path, bool arrived) {
  std::shared_ptr<PortDevice> d;
  {
    std::lock_guard guard(listLock_);
    for (const auto& candidate : list_) {
      // Names are compared ignoring case; HID devices are named by their path.
      if (platform::equalsIgnoreCase(candidate->name, path)) {
        d = candidate;
        break;
      }
    }
  }
  if (!d) return;
  // 3 for back and 2 for removed, both unread until connected() clears bit 1.
  const int state = arrived ? 3 : 2;
  d->connection.store(static_cast<std::uint8_t>(state));
  const int handle = deps_.handles->numberOf(d.get(), HandleKind::Device);
  // An event goes out only when the device has a handle and an event hub exists.
  if (handle != 0 && deps_.events != nullptr) deps_.events->onComConnect(handle, state);
}

}  // namespace vexlor::lua
