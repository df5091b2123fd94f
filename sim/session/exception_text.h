// Names of the simulator's exception numbers and the session's exception log line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vexlor::sim {

/// The exception's name, or "????" for 0 and numbers above 37.
std::string_view exceptionName(std::uint32_t exception);

/// "Exception %d \"%s\", Ref %d, %s %s": number, name, send id, the index part ("Index param %d on",
/// or "Version %d.%d:" for exception 5) and the traced description.
std::string exceptionLine(std::uint32_t exception, std::uint32_t sendId, std::uint32_t index,
                          std::string_view description);

}  // namespace vexlor::sim
