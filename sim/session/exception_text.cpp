// Names of the simulator's exception numbers and the session's exception log line.
#include "sim/session/exception_text.h"

#include <array>
#include <cstdio>

namespace vexlor::sim {
namespace {

// Indexed directly by the exception number. Slot 0 is both the name for 0 and the fallback for any
// number past the end, so these 38 entries name 0-37. Entry 2 carries two names joined by "or".
constexpr std::array<std::string_view, 38> kNames = {
    "????",
    "ERROR",
    "SIZE_MISMATCH or UNRECOGNIZED_DATA",
    "UNRECOGNIZED_ID",
    "UNOPENED",
    "VERSION_MISMATCH",
    "TOO_MANY_GROUPS",
    "NAME_UNRECOGNIZED",
    "TOO_MANY_EVENT_NAMES",
    "EVENT_ID_DUPLICATE",
    "TOO_MANY_MAPS",
    "TOO_MANY_OBJECTS",
    "TOO_MANY_REQUESTS",
    "WEATHER_INVALID_PORT",
    "WEATHER_INVALID_METAR",
    "WEATHER_UNABLE_TO_GET_OBSERVATION",
    "WEATHER_UNABLE_TO_CREATE_STATION",
    "WEATHER_UNABLE_TO_REMOVE_STATION",
    "INVALID_DATA_TYPE",
    "INVALID_DATA_SIZE",
    "DATA_ERROR",
    "INVALID_ARRAY",
    "CREATE_OBJECT_FAILED",
    "LOAD_FLIGHTPLAN_FAILED",
    "OPERATION_INVALID_FOR_OBJECT_TYPE",
    "ILLEGAL_OPERATION",
    "ALREADY_SUBSCRIBED",
    "INVALID_ENUM",
    "DEFINITION_ERROR",
    "DUPLICATE_ID",
    "DATUM_ID",
    "OUT_OF_BOUNDS",
    "ALREADY_CREATED",
    "OBJECT_OUTSIDE_REALITY_BUBBLE",
    "OBJECT_CONTAINER",
    "OBJECT_AI",
    "OBJECT_ATC",
    "OBJECT_SCHEDULE",
};

// Only this exception number reads the index parameter as a version (major in the high 16 bits)
// instead of a plain index.
constexpr std::uint32_t kVersionMismatch = 5;
// Below this the index parameter carries no version; the simulator's own build is reported instead.
constexpr std::uint32_t kVersionParamFloor = 60000;
// Reported as the minor part whenever the index is below the floor.
constexpr std::uint32_t kDefaultVersionBuild = 60905;

}  // namespace

std::string_view exceptionName(std::uint32_t exception) {
  return exception < kNames.size() ? kNames[exception] : kNames[0];
}

std::string exceptionLine(std::uint32_t exception, std::uint32_t sendId, std::uint32_t index,
                          std::string_view description) {
  char part[64];
  if (exception == kVersionMismatch) {
    // Index 3 gives "Version 0.60905:" (3 >> 16 is 0, and the floor substitutes the build). Index
    // 0x000AEDA9 (716201) gives "Version 10.60841:", taking the low 16 bits.
    std::uint32_t minor = index < kVersionParamFloor ? kDefaultVersionBuild : (index & 0xFFFF);
    std::snprintf(part, sizeof part, "Version %u.%u:", index >> 16, minor);
  } else {
    // The cast prints an index of 0xFFFFFFFF as -1 rather than 4294967295.
    std::snprintf(part, sizeof part, "Index param %d on", static_cast<int>(index));
  }
  // Both views are copied into strings so that %s gets a zero-terminated text.
  std::string name(exceptionName(exception));
  std::string desc(description);
  char line[1024];
  // snprintf cuts the line at 1023 characters when the description is long.
  std::snprintf(line, sizeof line, "Exception %u \"%s\", Ref %u, %s %s", exception, name.c_str(), sendId, part,
                desc.c_str());
  return line;
}

}  // namespace vexlor::sim
