// The AI variable rows: positions, sizes, types, units and epsilons.
#include "sim/traffic/ai_rows.h"

#include <array>

namespace vexlor::sim::traffic {
namespace {

using DT = DataType;
using RK = RowKind;
// Rows sit in tag order because aiRow indexes this array by tag - 1, so inserting or moving a row
// renumbers every later tag and the tag namespace must follow. Positions need not follow tag
// order: vertical speed sits at 72, before airspeed at 68. Each string's size is one below its
// type's width (STRING32 keeps 31 characters), so the terminator lands just before the next row:
// ATC ID spans 118..148, its terminator is at 149, and ATC AIRLINE starts at 150.
constexpr std::array<AiRow, kRowCount> kRows{{
    {12, 4, DT::INT32, "SIM ON GROUND", "Bool", 0, RK::OnGround},
    {20, 4, DT::INT32, "IS SLEW ACTIVE", "Bool", 0, RK::Plain},
    {36, 4, DT::FLOAT32, "PLANE LATITUDE", "degrees", 0.00001f, RK::Plain},
    {40, 4, DT::FLOAT32, "PLANE LONGITUDE", "degrees", 0.00001f, RK::Plain},
    {44, 4, DT::FLOAT32, "PLANE ALTITUDE", "feet", 0.00001f, RK::Plain},
    {48, 4, DT::FLOAT32, "GROUND ALTITUDE", "feet", 0.00001f, RK::Plain},
    {52, 4, DT::FLOAT32, "PLANE PITCH DEGREES", "degrees", 0.1f, RK::Plain},
    {56, 4, DT::FLOAT32, "PLANE BANK DEGREES", "degrees", 0.1f, RK::Plain},
    {60, 4, DT::FLOAT32, "PLANE HEADING DEGREES TRUE", "degrees", 0.1f, RK::Plain},
    {64, 4, DT::FLOAT32, "GROUND VELOCITY", "knots", 0.99f, RK::Plain},
    {72, 4, DT::FLOAT32, "VERTICAL SPEED", "ft/min", 10, RK::Plain},
    {68, 4, DT::FLOAT32, "AIRSPEED TRUE", "knots", 0.99f, RK::Plain},
    {104, 2, DT::INT32, "COM ACTIVE FREQUENCY:1", "Frequency BCD16", 0, RK::Plain},
    {110, 7, DT::STRING8, "ATC FLIGHT NUMBER", "number", 0, RK::Plain},
    {118, 31, DT::STRING32, "ATC ID", "number", 0, RK::Plain},
    {150, 63, DT::STRING64, "ATC AIRLINE", "number", 0, RK::Plain},
    {214, 31, DT::STRING32, "ATC TYPE", "number", 0, RK::Plain},
    {246, 31, DT::STRING32, "ATC MODEL", "number", 0, RK::Plain},
    {278, 63, DT::STRING64, "TITLE", "number", 0, RK::Plain},
    {24, 4, DT::INT32, "IS USER SIM", "Bool", 0, RK::Plain},
    {106, 2, DT::INT32, "TRANSPONDER CODE:1", "BCO16", 0, RK::Plain},
    {342, 31, DT::STRING32, "AI Traffic State", "number", 0, RK::State},
    {374, 7, DT::STRING8, "AI Traffic Assigned Runway", "number", 0, RK::Runway},
    {382, 7, DT::STRING8, "AI Traffic FromAirport", "number", 0, RK::Plain},
    {390, 7, DT::STRING8, "AI Traffic ToAirport", "number", 0, RK::Plain},
    {406, 63, DT::STRING64, "AI TRAFFIC ASSIGNED PARKING", "number", 0, RK::Parking},
}};

}  // namespace

// A read-only view of the static table; addDefinitions walks it to number each row's datum id as
// its index + 1.
std::span<const AiRow> aiRows() { return kRows; }

// Tags are 1-based: tag 1 gives kRows[0], the on-ground row, and tag 26 gives the parking row. Tag
// 0 or anything above kRowCount gives null.
const AiRow* aiRow(std::uint32_t tag) { return tag >= 1 && tag <= kRowCount ? &kRows[tag - 1] : nullptr; }

}  // namespace vexlor::sim::traffic
