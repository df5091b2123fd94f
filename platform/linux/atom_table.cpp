// The atom table in POSIX shared memory, guarded by a process-shared robust mutex.
#include "platform/atom_table.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/text.h"

namespace vexlor::platform {
namespace {

constexpr std::uint32_t kMagic = 0x564D4154;  // "VMAT"
constexpr std::uint32_t kVersion = 3;
constexpr std::size_t kSlots = 4096;

struct Slot {
  std::uint32_t refs;  // 0: free
  std::int32_t owner;  // process that added the atom, so a dead one's atoms can be reclaimed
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
    const auto lower = static_cast<unsigned char>(lowerAscii(c));
    hash = (hash ^ lower) * 16777619u;
  }
  return hash % kSlots;
}

bool sameName(const Slot& slot, std::string_view name) {
  return slot.refs != 0 && slot.length == name.size() && equalsIgnoreCase({slot.name, name.size()}, name);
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

namespace {

constexpr const char* kShmFolder = "/dev/shm/";

// Maps an existing table after checking that it is ours, private, whole and of this version.
SysResult<void*> mapExisting(int fd, std::size_t size) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
    return SysResult<void*>::failure(EACCES, "atom table: object belongs to another user or is open to others");
  }
  if (static_cast<std::size_t>(info.st_size) != size) {
    return SysResult<void*>::failure(EPROTO, "atom table: object is not a table of this version");
  }
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) return SysResult<void*>::failure(errno, "atom table: cannot map the object");
  return SysResult<void*>::success(mapped);
}

}  // namespace

// A table is built whole under a private name and then linked to its public name, so an opener
// never meets a half-built table, and a creator that dies while building leaves nothing behind
// that blocks the others.
SysResult<AtomTable> AtomTable::openNamed(std::string_view objectName) {
  const std::string name(objectName);
  const std::size_t size = sizeof(Shared);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::shm_open(("/" + name).c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd >= 0) {
      auto mapped = mapExisting(fd, size);
      ::close(fd);
      if (!mapped) return SysResult<AtomTable>::failure(mapped.error(), mapped.message());
      AtomTable table;
      table.shared_ = static_cast<Shared*>(*mapped);
      table.size_ = size;
      if (table.shared_->magic.load(std::memory_order_acquire) != kMagic || table.shared_->version != kVersion) {
        return SysResult<AtomTable>::failure(EPROTO, "atom table: object is not a table of this version");
      }
      return SysResult<AtomTable>::success(std::move(table));
    }
    if (errno != ENOENT) return SysResult<AtomTable>::failure(errno, std::string("atom table: ") + std::strerror(errno));

    // Unique per thread: two threads of one process may both be first.
    const std::string building =
        name + ".building." + std::to_string(::getpid()) + "." + std::to_string(::syscall(SYS_gettid));
    ::shm_unlink(("/" + building).c_str());
    const int created = ::shm_open(("/" + building).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (created < 0) return SysResult<AtomTable>::failure(errno, std::string("atom table: ") + std::strerror(errno));
    void* mapped = MAP_FAILED;
    if (::ftruncate(created, static_cast<off_t>(size)) == 0) {
      mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, created, 0);
    }
    ::close(created);
    if (mapped == MAP_FAILED) {
      const int error = errno;
      ::shm_unlink(("/" + building).c_str());
      return SysResult<AtomTable>::failure(error, "atom table: cannot build the object");
    }
    auto* shared = static_cast<Shared*>(mapped);
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&shared->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    shared->version = kVersion;
    shared->magic.store(kMagic, std::memory_order_release);

    const bool published = ::link((kShmFolder + building).c_str(), (kShmFolder + name).c_str()) == 0;
    const int linkError = errno;
    ::shm_unlink(("/" + building).c_str());
    if (published) {
      AtomTable table;
      table.shared_ = shared;
      table.size_ = size;
      return SysResult<AtomTable>::success(std::move(table));
    }
    ::munmap(mapped, size);
    // Another process published first: open its table on the next round.
    if (linkError != EEXIST) return SysResult<AtomTable>::failure(linkError, "atom table: cannot publish the object");
  }
  return SysResult<AtomTable>::failure(EAGAIN, "atom table: cannot open the object");
}

namespace {

bool processGone(std::int32_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

// Clients that die between adding and deleting their atom leave it behind, and the table
// outlives every process; once it is full, the atoms of processes that no longer exist go.
bool AtomTable::reclaimDead() {
  bool freed = false;
  for (Slot& slot : shared_->slots) {
    if (slot.refs != 0 && !slot.permanent && processGone(slot.owner)) {
      slot.refs = 0;
      freed = true;
    }
  }
  return freed;
}

std::uint16_t AtomTable::acquire(std::string_view name, bool permanent) {
  if (!goodName(name) || shared_ == nullptr) return 0;
  Locked lock(shared_->mutex);
  std::uint16_t atom = find(name, permanent);
  if (atom == 0 && reclaimDead()) atom = find(name, permanent);
  return atom;
}

std::uint16_t AtomTable::find(std::string_view name, bool permanent) {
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
  reuse->owner = static_cast<std::int32_t>(::getpid());
  reuse->refs = 1;
  return static_cast<std::uint16_t>(kFirstAtom + (reuse - shared_->slots));
}

std::uint16_t AtomTable::addAtom(std::string_view name) { return acquire(name, false); }

std::uint16_t AtomTable::registerMessage(std::string_view name) { return acquire(name, true); }

bool AtomTable::deleteAtom(std::uint16_t atom) {
  if (atom < kFirstAtom || static_cast<std::size_t>(atom - kFirstAtom) >= kSlots || shared_ == nullptr) return false;
  Locked lock(shared_->mutex);
  Slot& slot = shared_->slots[atom - kFirstAtom];
  if (slot.refs == 0) return false;
  // Registered message names stay for the life of the table.
  if (slot.refs > 1 || !slot.permanent) --slot.refs;
  return true;
}

std::uint16_t AtomTable::findAtom(std::string_view name) {
  if (!goodName(name) || shared_ == nullptr) return 0;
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
  if (atom < kFirstAtom || static_cast<std::size_t>(atom - kFirstAtom) >= kSlots || buffer == nullptr || shared_ == nullptr)
    return 0;
  Locked lock(shared_->mutex);
  const Slot& slot = shared_->slots[atom - kFirstAtom];
  if (slot.refs == 0) return 0;
  const std::size_t length = std::min<std::size_t>(slot.length, capacity);
  std::memcpy(buffer, slot.name, length);
  return length;
}

}  // namespace vexlor::platform

namespace vexlor::platform {

std::size_t AtomTable::count() {
  Locked lock(shared_->mutex);
  std::size_t used = 0;
  for (const Slot& slot : shared_->slots) used += slot.refs != 0 ? 1 : 0;
  return used;
}

}  // namespace vexlor::platform
