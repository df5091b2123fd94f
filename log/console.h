// Where the log is mirrored when Console is on; stderr stands in for the console window.
#pragma once

#include <string_view>

namespace vexlor::log {

/// A console that shows the log text. Called under the log's file lock, one thread at a time.
class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  virtual bool isOpen() const = 0;
  /// Opens the console and shows "Console Started ...\r\n\r\n".
  virtual void open() = 0;
  virtual void write(std::string_view text) = 0;
  virtual void close() = 0;
};

/// The process's standard error stream as the console.
class StderrConsole final : public ConsoleSink {
 public:
  bool isOpen() const override { return open_; }
  void open() override;
  void write(std::string_view text) override;
  void close() override { open_ = false; }

 private:
  bool open_ = false;
};

}  // namespace vexlor::log
