// The stand-in add-on aircraft behind simhost's "addon" command.
#include "simhost/addon_publisher.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vexlor::simhost {
namespace {

// One client data area of a family; cdu marks screen areas, which are filled with their own name
// as text instead of the byte pattern.
struct FamilyArea {
  const char* name;
  std::uint32_t size;
  bool cdu;
};
// The areas each family's aircraft publishes, as its maker documents them.
constexpr FamilyArea k737[] = {{"PMDG_NG3_Data", 668, false},  {"PMDG_NG3_CDU_0", 1009, true},
                               {"PMDG_NG3_CDU_1", 1009, true}, {"PMDG_NGX_Data", 618, false},
                               {"PMDG_NGX_CDU_0", 1009, true}, {"PMDG_NGX_CDU_1", 1009, true}};
constexpr FamilyArea k747[] = {{"PMDG_747QOTSII_Data", 676, false},
                               {"PMDG_747QOTSII_CDU_0", 1012, true},
                               {"PMDG_747QOTSII_CDU_1", 1012, true},
                               {"PMDG_747QOTSII_CDU_2", 1012, true}};
constexpr FamilyArea k777[] = {{"PMDG_777X_Data", 700, false}};
// Upper bound on an "addon set" offset, checked before offset plus length is compared with the
// area's size so that sum cannot wrap.
constexpr std::uint32_t kMaxArea = 8192;

// Takes the next space-separated word off the front of s: leading spaces are skipped and s is left
// just past the one space after the word. "  set  X" gives "set", leaving " X"; empty input gives
// an empty word and an empty rest.
std::string_view word(std::string_view& s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  const auto end = s.find(' ');
  auto w = s.substr(0, end);
  s = end == std::string_view::npos ? std::string_view{} : s.substr(end + 1);
  return w;
}

// Dispatch callback that drops every received message.
void ignore(const std::byte*, std::uint32_t, void*) {}

}  // namespace

AddonPublisher::~AddonPublisher() {
  if (handle_ != sim::kNoHandle) (void)link_.close(handle_);
}

bool AddonPublisher::connect() {
  // The link is opened once; later calls reuse the handle.
  if (handle_ != sim::kNoHandle) return true;
  sim::OpenParams params;
  params.name = "Add-on aircraft";
  auto opened = link_.open(params);
  if (!opened.ok()) return false;
  handle_ = opened.handle;
  return true;
}

void AddonPublisher::drain() {
  // Pumps the link with ignore as the callback, so whatever it has queued is taken and discarded.
  if (handle_ != sim::kNoHandle) (void)link_.callDispatch(handle_, &ignore, nullptr);
}

AddonPublisher::Area* AddonPublisher::publish(std::string_view name, std::uint32_t size) {
  // A name already published is reused with its id and bytes, so repeating "addon 737" resends the
  // same areas instead of creating them again.
  if (auto it = areas_.find(name); it != areas_.end()) return &it->second;
  // Every call that reaches this line takes a fresh id from the counter.
  const std::uint32_t id = nextId_++;
  if (!link_.mapClientDataNameToId(handle_, name, id).ok() || !link_.createClientData(handle_, id, size, 0).ok() ||
      !link_.addToClientDataDefinition(handle_, id, 0, size, 0, 0).ok())
    return nullptr;
  // The area's data definition uses the same number as its id, which send() relies on.
  return &areas_.emplace(std::string(name), Area{id, size, std::string(size, '\0')}).first->second;
}

bool AddonPublisher::send(const Area& area) {
  // Passes area.id as both the client data id and the definition id, matching what publish() set
  // up.
  return link_.setClientData(handle_, area.id, area.id, 0,
                             std::span<const std::byte>(reinterpret_cast<const std::byte*>(area.bytes.data()),
                                                        area.bytes.size()))
      .ok();
}

world::CommandResult AddonPublisher::command(std::string_view line) {
  std::string_view rest = line;
  (void)word(rest);  // "addon"
  const std::string what(word(rest));
  // The connection is made before the verb is looked at, so even "list" and the usage answer need
  // the simulator.
  if (!connect()) return {false, "addon: no connection to the simulator"};
  // Stays the usage answer unless one of the verbs below matches.
  world::CommandResult result{false, "addon 737|747|777 | addon set AREA OFFSET HEXBYTES | addon list"};

  std::span<const FamilyArea> family;
  std::string title;
  if (what == "737") family = k737, title = "PMDG 737-800NGXu";
  if (what == "747") family = k747, title = "PMDG 747-400 QOTSII";
  if (what == "777") family = k777, title = "PMDG 777-300ER";
  if (!family.empty()) {
    for (const auto& fa : family) {
      Area* area = publish(fa.name, fa.size);
      if (area == nullptr) return drain(), world::CommandResult{false, std::string("addon: cannot publish ") + fa.name};
      if (fa.cdu) {  // the screen shows its own area's name on its first line
        const std::string_view text = fa.name;
        // Screens are padded with spaces to their full size, then the name overwrites the start.
        area->bytes.assign(fa.size, ' ');
        area->bytes.replace(0, text.size(), text);
      } else {
        // Every other area gets byte i = i & 0xFF, so offset 0x105 holds 0x05.
        for (std::uint32_t i = 0; i < fa.size; ++i) area->bytes[i] = static_cast<char>(i & 0xFF);
      }
      (void)send(*area);
    }
    world_.loadAircraft(title, "SimObjects/Airplanes/" + title + "/aircraft.cfg");
    result = {true, title + " loaded, " + std::to_string(family.size()) + " areas published"};
  } else if (what == "set") {
    const std::string name(word(rest));
    const std::string offsetText(word(rest));
    const std::string hex(word(rest));
    auto it = areas_.find(name);
    char* end = nullptr;
    // Base 0 accepts "16", "0x10" or "020" for the same offset. With an empty offset, strtoul
    // stops at once and *end is the terminator, hence the separate empty check.
    const unsigned long offset = std::strtoul(offsetText.c_str(), &end, 0);
    std::vector<char> bytes;
    bool good = it != areas_.end() && !offsetText.empty() && *end == '\0' && !hex.empty() && hex.size() % 2 == 0;
    // Each pair of hex digits becomes one byte: "0aFF" gives 0x0A, 0xFF. An odd length or any
    // non-hex character rejects the whole write.
    for (std::size_t i = 0; good && i < hex.size(); i += 2) {
      if (!std::isxdigit(static_cast<unsigned char>(hex[i])) || !std::isxdigit(static_cast<unsigned char>(hex[i + 1]))) {
        good = false;
        break;
      }
      bytes.push_back(static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    }
    // Offset 660 with 8 bytes fits a 668-byte area exactly; one byte more is rejected and nothing
    // is sent.
    if (good && offset <= kMaxArea && offset + bytes.size() <= it->second.size) {
      it->second.bytes.replace(offset, bytes.size(), bytes.data(), bytes.size());
      // The whole area is sent again, not just the changed bytes, and the result carries send()'s
      // outcome.
      result = {send(it->second), "set " + std::to_string(bytes.size()) + " bytes of " + name};
    } else {
      result = {false, "addon set: unknown area, or bytes outside it"};
    }
  } else if (what == "list") {
    std::string out = std::to_string(areas_.size()) + " areas";
    for (const auto& [name, a] : areas_) out += "\n  " + name + " " + std::to_string(a.size);
    result = {true, out};
  }
  // Every path that got a connection ends by draining the link, and the publish failure above
  // drains too.
  drain();
  return result;
}

}  // namespace vexlor::simhost
