// The atom table in POSIX shared memory, guarded by a process-shared robust mutex.
#include "platform/atom_table.h"

#include <fcntl.h>
#include <pthread.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

namespace vexlor::platform {
namespace {

constexpr std::uint32_t kMagic = 0x564D4154;  // "VMAT"
constexpr std::uint32_t kVersion = 2;
constexpr std::size_t kSlots = 4096;
constexpr int kInitWaitRounds = 200;  // x 5 ms for a creator to finish

struct Slot {
  std::uint32_t refs;  // 0: free
  std::uint8_t permanent;
  std::uint8_t length;
  char name[AtomTable::kMaxName];
};

}  // namespace

struct AtomTable::Shared {
  std::atomic<std::uint32_t> magic;
  std::uint32_t version;
  pthread_mutex_t mutex;
  Slot slots[kSlots];
};

namespace {

class Locked {
 public:
  explicit Locked(pthread_mutex_t& mutex) : mutex_(mutex) {
    // A holder that died leaves a slot half written at worst; carry on with the table.
    if (pthread_mutex_lock(&mutex_) == EOWNERDEAD) pthread_mutex_consistent(&mutex_);
  }
  ~Locked() { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t& mutex_;
};

bool goodName(std::string_view name) {
  return !name.empty() && name.size() <= AtomTable::kMaxName && name.find('\0') == std::string_view::npos;
}

// Slots are found by open addressing from the name's hash; a freed slot keeps its length so
// that searches walk on past it, and only a never-used slot (length 0) ends a search.
std::size_t hashName(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (char c : name) {
    const auto lower = static_cast<unsigned char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    hash = (hash ^ lower) * 16777619u;
  }
  return hash % kSlots;
}

bool sameName(const Slot& slot, std::string_view name) {
  return slot.refs != 0 && slot.length == name.size() && strncasecmp(slot.name, name.data(), name.size()) == 0;
}

}  // namespace

AtomTable::~AtomTable() {
  if (shared_ != nullptr) ::munmap(shared_, size_);
}

AtomTable::AtomTable(AtomTable&& other) noexcept
    : shared_(std::exchange(other.shared_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SysResult<AtomTable> AtomTable::openForUser() {
  // The layout version is part of the name, so tables of another version are never mixed.
  return openNamed("vexlor5-atoms-v" + std::to_string(kVersion) + "-" + std::to_string(::getuid()));
}

SysResult<AtomTable> AtomTable::openNamed(std::string_view objectName) {
  const std::string path = "/" + std::string(objectName);
  const std::size_t size = sizeof(Shared);
  bool creator = true;
  int fd = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    creator = false;
    fd = ::shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
  }
  if (fd < 0) return SysResult<AtomTable>::failure(errno, std::string("atom table: ") + std::strerror(errno));

  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
    ::close(fd);
    return SysResult<AtomTable>::failure(EACCES, "atom table: object belongs to another user or is open to others");
  }
  if (creator && ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    const int error = errno;
    ::close(fd);
    ::shm_unlink(path.c_str());
    return SysResult<AtomTable>::failure(error, "atom table: cannot size the object");
  }
  // Another process may still be sizing the object it just created.
  for (int round = 0; !creator && round < kInitWaitRounds; ++round) {
    if (::fstat(fd, &info) == 0 && static_cast<std::size_t>(info.st_size) >= size) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED || (!creator && static_cast<std::size_t>(info.st_size) < size)) {
    if (mapped != MAP_FAILED) ::munmap(mapped, size);
    return SysResult<AtomTable>::failure(EIO, "atom table: cannot map the object");
  }

  AtomTable table;
  table.shared_ = static_cast<Shared*>(mapped);
  table.size_ = size;
  Shared& shared = *table.shared_;
  if (creator) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&shared.mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    shared.version = kVersion;
    shared.magic.store(kMagic, std::memory_order_release);
  } else {
    int round = 0;
    while (shared.magic.load(std::memory_order_acquire) != kMagic && round++ < kInitWaitRounds) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (shared.magic.load(std::memory_order_acquire) != kMagic || shared.version != kVersion) {
      return SysResult<AtomTable>::failure(EPROTO, "atom table: object is not a table of this version");
    }
  }
  return SysResult<AtomTable>::success(std::move(table));
}

std::uint16_t AtomTable::acquire(std::string_view name, bool permanent) {
  if (!goodName(name)) return 0;
  Locked lock(shared_->mutex);
  Slot* reuse = nullptr;
  const std::size_t home = hashName(name);
  for (std::size_t probe = 0; probe < kSlots; ++probe) {
    const std::size_t i = (home + probe) % kSlots;
    Slot& slot = shared_->slots[i];
    if (sameName(slot, name)) {
      if (permanent) {
        slot.permanent = 1;
      } else if (slot.refs < UINT32_MAX) {
        ++slot.refs;
      }
      return static_cast<std::uint16_t>(kFirstAtom + i);
    }
    if (slot.refs == 0 && reuse == nullptr) reuse = &slot;
    if (slot.length == 0) break;  // never used: the name is not further on
  }
  if (reuse == nullptr) return 0;
  std::memcpy(reuse->name, name.data(), name.size());
  reuse->length = static_cast<std::uint8_t>(name.size());
  reuse->permanent = permanent ? 1 : 0;
  reuse->refs = 1;
  return static_cast<std::uint16_t>(kFirstAtom + (reuse - shared_->slots));
}

std::uint16_t AtomTable::addAtom(std::string_view name) { return acquire(name, false); }

std::uint16_t AtomTable::registerMessage(std::string_view name) { return acquire(name, true); }

bool AtomTable::deleteAtom(std::uint16_t atom) {
  if (atom < kFirstAtom || static_cast<std::size_t>(atom - kFirstAtom) >= kSlots) return false;
  Locked lock(shared_->mutex);
  Slot& slot = shared_->slots[atom - kFirstAtom];
  if (slot.refs == 0) return false;
  // Registered message names stay for the life of the table.
  if (slot.refs > 1 || !slot.permanent) --slot.refs;
  return true;
}

std::uint16_t AtomTable::findAtom(std::string_view name) {
  if (!goodName(name)) return 0;
  Locked lock(shared_->mutex);
  const std::size_t home = hashName(name);
  for (std::size_t probe = 0; probe < kSlots; ++probe) {
    const std::size_t i = (home + probe) % kSlots;
    const Slot& slot = shared_->slots[i];
    if (sameName(slot, name)) return static_cast<std::uint16_t>(kFirstAtom + i);
    if (slot.length == 0) break;
  }
  return 0;
}

std::size_t AtomTable::atomName(std::uint16_t atom, char* buffer, std::size_t capacity) {
  if (atom < kFirstAtom || static_cast<std::size_t>(atom - kFirstAtom) >= kSlots || buffer == nullptr) return 0;
  Locked lock(shared_->mutex);
  const Slot& slot = shared_->slots[atom - kFirstAtom];
  if (slot.refs == 0) return 0;
  const std::size_t length = std::min<std::size_t>(slot.length, capacity);
  std::memcpy(buffer, slot.name, length);
  return length;
}

}  // namespace vexlor::platform
