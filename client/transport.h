// The seam between the client API and the way a request list reaches the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vexlor/client.h"

namespace vexlor::client {

/// Carries request lists built by the API to the module and back. One thread at a time.
class Transport {
 public:
  virtual ~Transport() = default;
  /// Where the API builds the list (records, then the end marker); results land here too.
  virtual std::uint8_t* buffer() = 0;
  virtual std::size_t capacity() const = 0;
  /// Has the module walk the first `used` bytes of buffer(). On VEXLOR_OK the data areas of the
  /// read records hold their results; otherwise `error` says what went wrong.
  virtual vexlor_status process(std::size_t used, std::string& error) = 0;
  /// Which module answered: "the module in FOLDER (process PID)".
  virtual const char* description() const = 0;
};

/// The module on this machine, reached through its endpoints in `folder` (null: the user's
/// default folder). On failure `out` stays empty and the status says why.
vexlor_status openLocal(const char* folder, std::unique_ptr<Transport>& out, std::string& error);

}  // namespace vexlor::client
