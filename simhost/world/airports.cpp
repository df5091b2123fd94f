// A small fixed list of airports around Seattle, where the world starts by default.
#include "simhost/world/airports.h"

namespace vexlor::world {
namespace {

constexpr Airport kAirports[] = {
    {"KSEA", 47.4490, -122.3093, 131}, {"KBFI", 47.5300, -122.3020, 6},   {"KRNT", 47.4931, -122.2158, 9},
    {"KPAE", 47.9063, -122.2816, 185}, {"KTIW", 47.2679, -122.5781, 89},  {"KPWT", 47.4904, -122.7648, 136},
    {"KOLM", 46.9694, -122.9025, 63},  {"KAWO", 48.1608, -122.1590, 42},  {"KBLI", 48.7928, -122.5375, 52},
    {"CYVR", 49.1939, -123.1844, 4},   {"KPDX", 45.5887, -122.5975, 9},   {"KGEG", 47.6199, -117.5339, 723},
};

}  // namespace

std::span<const Airport> knownAirports() { return kAirports; }

}  // namespace vexlor::world
