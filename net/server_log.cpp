// LanvexServer.log: creation with its rotation and header, stamped lines and client lines.
#include "net/server_log.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>

namespace vexlor::net {
namespace {

constexpr const char* kHeader = "********* LanvexServer.DLL Log [version %s] *********\r\nBlocksize guide = %d (double allowed)\r\n";
constexpr const char* kDateLine = "Date (dmy): %02d/%02d/%02d, Time %02d:%02d:%02d.%03d: Server name is %s\r\n";

// Renames any existing file at path by putting "0" before ".log" (LanvexServer.log becomes
// LanvexServer0.log), so one earlier log is kept. The path must end in ".log", as both names built
// by open do. A failed rename, such as when there is no old file, is ignored.
std::FILE* create(const std::string& path) {
  const std::string old = path.substr(0, path.size() - 4) + "0.log";
  (void)std::rename(path.c_str(), old.c_str());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f != nullptr) ::chmod(path.c_str(), 0644);
  return f;
}

}  // namespace

bool ServerLog::open(const LogOpenOptions& o) {
  // Closing first lets open be called again without leaving the earlier file open.
  close();
  int failure = 0;
  if (!o.logPath.empty()) {
    std::string folder = o.logPath;
    if (folder.back() != '/') folder += '/';
    path_ = folder + "LanvexServer_" + o.computerName + ".log";
    // Makes up to three tries, waiting a second before the second and third when sleepMs is set.
    // failure keeps errno from the last failed try, for the note below.
    for (int attempt = 0; attempt < 3 && file_ == nullptr; ++attempt) {
      if (attempt > 0 && o.sleepMs) o.sleepMs(1000);
      file_ = create(path_);
      if (file_ == nullptr) failure = errno;
    }
  }
  // True only when a LogPath was given and every try there failed. An empty LogPath goes straight
  // to the module folder with no note.
  const bool fellBack = file_ == nullptr && !o.logPath.empty();
  if (file_ == nullptr) {
    path_ = o.moduleFolder + "/LanvexServer.log";
    file_ = create(path_);
  }
  if (file_ == nullptr) return false;
  char text[512];
  // The header shows half the block size, so a blockSize of 16384 prints 8192.
  std::snprintf(text, sizeof text, kHeader, o.version.c_str(), o.blockSize / 2);
  raw(text);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // Local day, month and two-digit year (tm_year % 100). The millisecond field is always 0.
  std::snprintf(text, sizeof text, kDateLine, local.tm_mday, local.tm_mon + 1, local.tm_year % 100, local.tm_hour,
                local.tm_min, local.tm_sec, 0, o.computerName.c_str());
  raw(text);
  if (fellBack) {
    std::snprintf(text, sizeof text, "NOTE: Log re-started here because of LogPath failure (Error=%d [0x%08X]:)\r\n",
                  failure, failure);
    raw(text);
    raw("LogPath=" + o.logPath + "\r\n");
    raw(std::string("Error=") + std::strerror(failure) + "\r\n");
  }
  if (!o.monitorText.empty()) {
    std::snprintf(text, sizeof text, "Monitoring%s\r\n", o.monitorText.c_str());
    raw(text);
  }
  return true;
}

void ServerLog::line(std::string_view text) {
  if (file_ == nullptr) return;
  // The stamp is milliseconds since construction or the last restartClock, right-aligned in nine
  // columns. Flushing after each line keeps the file current.
  std::fprintf(file_, "%9lu %.*s\r\n", static_cast<unsigned long>(clock_.nowMs() - startMs_),
               static_cast<int>(text.size()), text.data());
  std::fflush(file_);
}

void ServerLog::linef(const char* format, ...) {
  if (file_ == nullptr) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  // Text over 1023 bytes is cut before it is stamped.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  line(text);
}

void ServerLog::raw(std::string_view text) {
  if (file_ == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
}

void ServerLog::clientLine(std::string& last, std::string_view text, std::string_view who, std::string_view protocol,
                           bool broadcast) {
  std::string full(text);
  full += " (";
  full += who;
  full += ") ";
  full += protocol;
  if (broadcast) full += " Broadcast";
  // The caller keeps one last string per client, so an exact repeat of text, name, protocol and
  // broadcast flag is dropped. Any change is logged and becomes the new last.
  if (full == last) return;
  last = full;
  line(full);
}

void ServerLog::hexDump(const std::uint8_t* data, std::size_t size) {
  if (file_ == nullptr) return;
  for (std::size_t at = 0; at < size; at += 16) {
    char text[128];
    // Each row is a 4-digit hex offset followed by up to 16 bytes, so 20 bytes give rows 0000 (16
    // bytes) and 0010 (4 bytes).
    int n = std::snprintf(text, sizeof text, "          %04zX:", at);
    for (std::size_t i = at; i < at + 16 && i < size; ++i) n += std::snprintf(text + n, sizeof text - n, " %02X", data[i]);
    raw(std::string(text, static_cast<std::size_t>(n)) + "\r\n");
  }
}

void ServerLog::close() {
  if (file_ != nullptr) std::fclose(file_);
  // Clearing the pointer makes a second close, and the destructor after close, do nothing.
  file_ = nullptr;
}

}  // namespace vexlor::net
