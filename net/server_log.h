// LanvexServer.log: the server's own log file, its header, and lines about clients.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace vexlor::net {

struct LogOpenOptions {
  std::string moduleFolder;   ///< where "LanvexServer.log" goes by default
  std::string logPath;        ///< LogPath: a folder for "LanvexServer_<computer>.log"
  std::string computerName;
  std::string version;        ///< the server's version text
  int blockSize = 0;
  std::string monitorText;    ///< " 0x1234,4,..." formatted ranges; empty: none
  std::function<void(int)> sleepMs;  ///< between creation attempts
};

/// The log; every line is "% 9lu " (milliseconds since the server started) and the text.
class ServerLog {
 public:
  explicit ServerLog(platform::Clock& clock) : clock_(clock), startMs_(clock.nowMs()) {}
  ~ServerLog() { close(); }

  /// Creates the file (after moving an old one to the "0" name) and writes the header.
  bool open(const LogOpenOptions& options);
  bool isOpen() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }
  void restartClock() { startMs_ = clock_.nowMs(); }

  /// A line with the time stamp.
  void line(std::string_view text);
  void linef(const char* format, ...) __attribute__((format(printf, 2, 3)));
  /// Raw text, no stamp (the closing statistics carry their own line ends).
  void raw(std::string_view text);
  /// A line about a client: text plus " (%s) %s%s"; a line equal to the client's last one is
  /// not repeated.
  void clientLine(std::string& lastForClient, std::string_view text, std::string_view who, std::string_view protocol,
                  bool broadcast);
  void hexDump(const std::uint8_t* data, std::size_t size);
  void close();

 private:
  platform::Clock& clock_;
  std::uint64_t startMs_;
  std::FILE* file_ = nullptr;
  std::string path_;
};

}  // namespace vexlor::net
