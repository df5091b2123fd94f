// The link demo: definitions, a once-a-second request and a printer of the tagged data that arrives.
#include "simhost/world/link_demo.h"

#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>

namespace vexlor::world {
namespace {

using namespace vexlor::sim;

struct DemoVar {
  const char* name;
  const char* units;
  DataType type;
  const char* label;
};
// Names and units as the offset table gives them.
constexpr DemoVar kVars[] = {
    {"PLANE LATITUDE", "degrees", DataType::FLOAT64, "lat"},
    {"PLANE LONGITUDE", "degrees", DataType::FLOAT64, "lon"},
    {"PLANE ALTITUDE", "feet", DataType::FLOAT64, "alt ft"},
    {"AIRSPEED INDICATED", "knots", DataType::FLOAT64, "ias kt"},
    {"PLANE HEADING DEGREES TRUE", "radians", DataType::FLOAT64, "hdg rad"},
    {"GENERAL ENG RPM:1", "rpm", DataType::FLOAT64, "rpm1"},
    {"TITLE", "number", DataType::STRING256, "title"},
};
// The definition and the request use separate id spaces, each set to 1 here. proc accepts only
// data whose request id is kRequest.
constexpr uint32_t kDefine = 1, kRequest = 1;

// Keeps the last value of every variable between messages, because a CHANGED request may send only
// some of them. values is indexed by datum id, which runLinkDemo sets to the variable's kVars
// index.
struct Printer {
  std::ostream& out;
  World& world;
  int lines = 0;
  double values[std::size(kVars)] = {};
  std::string title;

  static void proc(const std::byte* data, uint32_t size, void* ctx) {
    auto* self = static_cast<Printer*>(ctx);
    RecvView m(data, size);
    if (!m.valid()) return;
    if (m.id() == RecvId::EXCEPTION) {
      self->out << "exception " << m.u32(recv::exception::EXCEPTION).value_or(0) << " for send id "
                << m.u32(recv::exception::SEND_ID).value_or(0) << "\n";
      return;
    }
    if (m.id() != RecvId::SIMOBJECT_DATA || m.u32(recv::data::REQUEST_ID) != kRequest) return;
    uint32_t count = m.u32(recv::data::DEFINE_COUNT).value_or(0), pos = recv::data::DATA;
    // With TAGGED, each entry is a 4-byte datum id followed by its value, dataTypeSize bytes long.
    // An unknown id or a value running past the message ends the whole message without printing a
    // line.
    for (uint32_t i = 0; i < count; ++i) {
      auto id = m.u32(pos);
      if (!id || *id >= std::size(kVars)) return;
      uint32_t n = dataTypeSize(kVars[*id].type);
      auto bytes = m.slice(pos + 4, n);
      if (bytes.empty()) return;
      if (kVars[*id].type == DataType::STRING256)
        self->title = std::string(m.text(pos + 4, n));
      else
        std::memcpy(&self->values[*id], bytes.data(), 8);
      pos += 4 + n;
    }
    char line[256];
    // Heading arrives in radians and is printed in degrees, so 1.5708 rad prints as 90.0. A line
    // longer than 255 characters is cut off by snprintf.
    std::snprintf(line, sizeof line, "%-28s lat %.5f lon %.5f alt %.0f ft ias %.1f kt hdg %.1f deg rpm %.0f\n",
                  self->title.c_str(), self->values[0], self->values[1], self->values[2], self->values[3],
                  self->values[4] * 180 / std::numbers::pi, self->values[5]);
    self->out << line;
    ++self->lines;
  }
};

}  // namespace

int runLinkDemo(World& world, SimLink& link, double seconds, double frameSeconds, std::ostream& out) {
  auto opened = link.open(OpenParams{"VEXLOR5 link demo"});
  if (!opened.ok()) {
    out << "open failed: 0x" << std::hex << opened.result.code << std::dec << "\n";
    return -1;
  }
  Handle h = opened.handle;
  // Datum id i is the variable's index in kVars, which lets proc find a tagged entry's type and
  // slot.
  for (uint32_t i = 0; i < std::size(kVars); ++i)
    (void)link.addToDataDefinition(h, kDefine, kVars[i].name, kVars[i].units, kVars[i].type, 0, i);
  (void)link.requestDataOnSimObject(h, kRequest, kDefine, kUserObject, Period::SECOND,
                                    RequestFlag::CHANGED | RequestFlag::TAGGED);
  Printer printer{out, world, 0, {}, {}};
  // Frames of frameSeconds are stepped until seconds is reached; 10 s at 0.05 s is 200 frames.
  // Each frame dispatches whatever replies are queued.
  for (double t = 0; t < seconds; t += frameSeconds) {
    world.advance(frameSeconds);
    (void)link.callDispatch(h, &Printer::proc, &printer);
  }
  (void)link.close(h);
  return printer.lines;
}

}  // namespace vexlor::world
