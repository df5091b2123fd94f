// Handlers that act through the session or other subsystems: overrides, flights, keys, texts, devices, traffic.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sim/offsetmap/numeric.h"
#include "sim/writes/flight_name.h"
#include "sim/writes/special_writes.h"

namespace vexlor::writes {

namespace {
// Custom write handlers that pick up a client's bytes from the write image and pass them to the
// session link or the service layer, sometimes echoing a result back into the images. Each handler
// receives the written Piece, but most reread fixed offsets through img_ (written versus now) or
// deps_.area loads, so a handler sees the whole field even when the piece covers only part of it.
// Two pieces of state are shared: the send-key ring index, and the held-freeze flag that
// periodic() counts down on each call while it also recomputes the altimeter value.
constexpr const char* kPlanLine = "Requested flightplan loading: \"%s\"";
constexpr const char* kSendKeyLine = "SendKey buffer[%d] = %d";
constexpr const char* kHotKeyLine = "HotKey entry at %04X, VK=%d, Shifts=%d, Flags=%d, Result=%d";
constexpr const char* kFlightLine = "%s Flight \"%s\"";
constexpr const char* kDescrLine = " (Descr \"%s\")";
constexpr const char* kLoading = "Loading";
constexpr const char* kSaving = "Saving";
constexpr const char* kFlightRefusedLine = "### Flight name refused (outside the flights folder): \"%s\"";
constexpr const char* kSavedTitle = " (saved by VEXLOR5)";
// The folder is read from the read image, not the write image, and is at most 255 characters.
constexpr std::uint32_t kFlightFolder = 0x1000;
constexpr std::uint32_t kFlightFolderSize = 256;
constexpr std::uint32_t kFlightName = 0x3F04;
// The name buffer spans 0x3F04..0x3FFF, which is 252 bytes.
constexpr std::uint32_t kFlightAreaEnd = 0x4000;  ///< 0x3FFF is forced to 0
// The command text follows at 0x0D70, and this parameter is read whichever source the text comes
// from.
constexpr std::uint32_t kCommandParameter = 0x0D6C;
constexpr std::uint32_t kCommandSize = 128;
// The whole 1024-byte block is copied to the read image, but only the first 0x3FC bytes are read
// as text.
constexpr std::uint32_t kLineText = 0x9800;
constexpr std::uint32_t kLineBlock = 1024;
constexpr std::size_t kOneLineMax = 255;
}  // namespace

// Loads size bytes from the write image and cuts at the first zero. Only size - 1 bytes are
// searched, so the last byte never counts even with no zero present: a 256-byte field yields at
// most 255 characters.
std::string SpecialWrites::boundedText(std::uint32_t offset, std::uint32_t size) const {
  std::string text(size, '\0');
  deps_.area.loadWrite(offset, text.data(), size);
  text.resize(strnlen(text.data(), size - 1));
  return text;
}

// The block is a 3-byte header plus up to kMaxLength bytes. n counts the bytes from 0x0024 up to
// the piece's end, capped at the buffer size; a piece ending at 0x0030 gives n = 12. The result of
// apply is ignored.
void SpecialWrites::overrideWrite(const Piece& p) {
  std::uint8_t block[3 + OffsetOverrides::kMaxLength];
  // Only the bytes written from 0x0024 on count as the block.
  const std::uint32_t n = std::min<std::uint32_t>(p.end - 0x0024, sizeof block);
  deps_.area.loadWrite(0x0024, block, n);
  (void)overrides_.apply(std::span<const std::uint8_t>(block, n));
}

// The path is always logged. The load and the follow-up flight-plan state request happen only
// while a link exists, and the state request comes after the load call.
void SpecialWrites::planLoad(const Piece&) {
  const std::string path = boundedText(0x0130, 256);
  deps_.log.format(kPlanLine, path.c_str());
  if (sim::SimLink* link = deps_.session.link()) {
    (void)link->flightPlanLoad(deps_.session.handle(), path);
    deps_.session.requestFlightPlanState();
  }
}

// Only types 256 and 257 are forwarded, along with the two following dwords as written. Any other
// type is dropped without a log entry.
void SpecialWrites::keyboard(const Piece&) {
  const auto type = img_.written<std::uint32_t>(0x3200);
  if (type != 256 && type != 257) return;
  deps_.services.keyboard(type, img_.written<std::uint32_t>(0x3204), img_.written<std::uint32_t>(0x3208));
}

void SpecialWrites::sendKey(const Piece&) {
  const auto key = img_.written<std::uint8_t>(0x320F);
  // The ring index is ours; 0x330F only shows it, so a client cannot aim the next key elsewhere.
  const std::uint8_t at = sendKeyIndex_;
  // The key goes into slot kSendKeyRing + at, and at is always 0..15.
  img_.setNow<std::uint8_t>(kSendKeyRing + at, key);
  // The index wraps: when at is 15, the next slot is 0.
  sendKeyIndex_ = static_cast<std::uint8_t>((at + 1) % 16);
  img_.setNow<std::uint8_t>(kSendKeyIndex, sendKeyIndex_);
  if (logOn(logbits::kSendKeys)) deps_.log.format(kSendKeyLine, at, key);
}

// Scans 56 four-byte entries from 0x3210 to 0x32EC, looking only at those the piece touches. Each
// entry is logged byte by byte, low byte first. The table is republished only when at least one
// touched entry differs from the read image.
void SpecialWrites::hotkeys(const Piece& p) {
  bool changed = false;
  for (std::uint32_t entry = 0x3210; entry < 0x32F0; entry += 4) {
    if (!p.touches(entry, entry + 3)) continue;
    const auto w = img_.written<std::uint32_t>(entry);
    if (logOn(logbits::kButtonsKeys))
      deps_.log.format(kHotKeyLine, entry, w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF, (w >> 24) & 0xFF);
    // Compares the written value with the read image before any copy, so identical rewrites cause
    // no notification.
    changed = changed || w != img_.now<std::uint32_t>(entry);
  }
  if (changed) {
    // The key handling reads the table from the read image.
    deps_.area.copyWriteToRead(p.start, p.end - p.start);
    deps_.services.hotkeysChanged();
  }
}

void SpecialWrites::flightFile(const Piece&) {
  char raw[kFlightAreaEnd - kFlightName] = {};
  deps_.area.loadWrite(kFlightName, raw, sizeof raw);
  // Forces a terminator even if the client filled all 252 bytes.
  raw[sizeof raw - 1] = 0;
  const std::string_view written = flightNameAsWritten(std::string_view(raw, sizeof raw));
  const std::optional<std::string> name = confinedFlightName(written);
  // A name that confinedFlightName rejects is logged and nothing else happens, whether the request
  // is a load or a save.
  if (!name) {
    deps_.log.format(kFlightRefusedLine, std::string(written).c_str());
    return;
  }
  sim::SimLink* link = deps_.session.link();
  const auto control = img_.written<std::uint16_t>(0x3F00);
  const bool log = logOn(logbits::kSendKeys);
  // A zero low byte in the control word means load; any other value means save.
  if ((control & 0xFF) == 0) {
    std::string folder(kFlightFolderSize, '\0');
    deps_.area.loadRead(kFlightFolder, folder.data(), kFlightFolderSize);
    folder.resize(strnlen(folder.data(), kFlightFolderSize - 1));
    const std::string path = flightLoadPath(*name, folder);
    if (log) deps_.log.format(kFlightLine, kLoading, path.c_str());
    // Without a link, the load is only logged.
    if (link != nullptr) (void)link->flightLoad(deps_.session.handle(), path);
    return;
  }
  // The title is the save name plus a fixed suffix.
  const std::string saveName(flightSaveName(*name));
  const std::string title = saveName + kSavedTitle;
  std::string description;
  // A non-zero high byte asks for the description that is stored after the name.
  if (control >> 8) {
    const std::size_t after = strnlen(raw, sizeof raw) + 1;  // the description follows the name's zero
    // If the name fills the whole buffer, after reaches sizeof raw and the description stays
    // empty.
    if (after < sizeof raw) description.assign(raw + after, strnlen(raw + after, sizeof raw - after));
  }
  if (log) {
    char line[600];
    int n = std::snprintf(line, sizeof line, kFlightLine, kSaving, saveName.c_str());
    // The description is appended only if the first snprintf succeeded and fitted, that is, when n
    // is in 0..599.
    if (!description.empty() && n > 0 && n < int(sizeof line))
      std::snprintf(line + n, sizeof line - n, kDescrLine, description.c_str());
    deps_.log.line(line);
  }
  if (link != nullptr) (void)link->flightSave(deps_.session.handle(), saveName, title, description, 0);
}

void SpecialWrites::commandBuffer(const Piece& p) {
  // The handler does nothing at all when the hardwareDriver setting is on.
  if (settings_.hardwareDriver) return;
  char text[kCommandSize] = {};
  // Side pieces take the text from offset 0 of the side buffer; other pieces take it from 0x0D70
  // in the write image. Either way the text is capped at 127 characters.
  if (p.side) {
    deps_.area.loadSide(0, text, kCommandSize);
  } else {
    deps_.area.loadWrite(0x0D70, text, kCommandSize);
  }
  text[kCommandSize - 1] = 0;
  deps_.services.runCommand(std::string_view(text, strnlen(text, kCommandSize)), img_.written<std::int32_t>(kCommandParameter));
}

void SpecialWrites::virtualButton(const Piece&) {
  const auto joystick = img_.written<std::uint8_t>(0x29F1);
  const auto op = img_.written<std::uint8_t>(0x29F2);
  // Accepts joystick numbers 64..72 and operations 0..2. The button number is masked to 0..31, so
  // 0x25 becomes 5.
  if (joystick < 64 || joystick > 72 || op > 2) return;
  deps_.services.virtualButton(joystick, img_.written<std::uint8_t>(0x29F0) & 31, op);
}

void SpecialWrites::hotkeyMenu(const Piece&) {
  // Only the low 7 bits select the entry. Values 56..127 are ignored; the text at 0x2FE1..0x2FFF
  // yields at most 30 characters.
  const std::uint32_t entry = img_.written<std::uint8_t>(0x2FE0) & 0x7F;
  if (entry >= 56) return;
  deps_.services.hotkeyMenu(entry, boundedText(0x2FE1, 0x3000 - 0x2FE1));
}

void SpecialWrites::axisDisconnect(const Piece& p) {
  // Each of the three bytes is passed on separately, with its own offset, and only if the piece
  // covers it.
  for (std::uint32_t at = 0x3109; at <= 0x310B; ++at) {
    if (p.covers(at)) deps_.services.clientAxisDisconnect(at, img_.written<std::uint8_t>(at));
  }
}

void SpecialWrites::showText(const Piece& p) {
  // Both sources are skipped while no text display is available. Index 0 comes from 0x32FA and
  // index 1 from 0x8480.
  if (!deps_.services.textDisplayAvailable()) return;
  if (p.covers(0x32FA)) deps_.services.showText(img_.written<std::uint16_t>(0x32FA), 0);
  if (p.covers(0x8480)) deps_.services.showText(img_.written<std::uint16_t>(0x8480), 1);
}

void SpecialWrites::buttons3340(const Piece&) {
  if (!settings_.hardwareDriver) deps_.services.buttonsChanged();
}

void SpecialWrites::logOptions(const Piece& p) {
  std::uint8_t bytes[8] = {};
  const std::uint32_t n = std::min<std::uint32_t>(p.end - 0x3400, 8);
  // Pieces that start after 0x3400 are ignored, so a write inside the 8-byte block passes nothing
  // on.
  if (p.start > 0x3400) return;
  deps_.area.loadWrite(0x3400, bytes, n);
  deps_.services.logOptionsWritten(std::span<const std::uint8_t>(bytes, n));
}

void SpecialWrites::freeze3541(const Piece&) {
  const auto v = img_.written<std::uint8_t>(0x3541);
  // The written value is mirrored into the read image so that periodic() can count it down.
  img_.setNow<std::uint8_t>(0x3541, v);
  if (v != 0) {
    freezeHeld_ = true;
  } else if (freezeHeld_) {
    freezeHeld_ = false;
    send(66832, 0);
  }
}

void SpecialWrites::altimeter3542(const Piece&) {
  // Copies the setting to the read image first, because recomputeAltimeter reads only the read
  // image.
  deps_.area.copyWriteToRead(0x3542, 2);
  recomputeAltimeter();
}

void SpecialWrites::recomputeAltimeter() {
  const double setting = img_.now<std::uint16_t>(0x3542);
  const double pressure = img_.now<std::uint16_t>(0x0EC6);
  // The 64-bit fixed-point value is divided by 2^32 and converted to feet.
  const double feet = static_cast<double>(img_.now<std::int64_t>(0x0570)) / sim::numeric::kTwoTo32 * 3.28084;
  // Each 16 units of difference between the setting and the pressure add 29.51 feet. With equal
  // values and raw 1000 * 2^32, v = 3280.84 + 1.64 = 3282.48, stored as 3282.
  double v = (setting - pressure) / 16.0 * 29.51 + feet + 1.64042;
  // When the word at 0x0C18 is 2, the result is converted back to metres.
  if (img_.now<std::uint16_t>(0x0C18) == 2) v /= 3.28084;
  img_.setNow<std::int32_t>(0x3544, sim::numeric::truncate32(std::round(v)));
}

void SpecialWrites::periodic() {
  // A held value counts down once per call. Starting at 3, the third call reaches 0 and releases
  // the freeze. A value of 0 or 1 releases on the next call.
  if (freezeHeld_) {
    const auto v = img_.now<std::uint8_t>(0x3541);
    if (v > 0) img_.setNow<std::uint8_t>(0x3541, static_cast<std::uint8_t>(v - 1));
    if (v <= 1) {
      freezeHeld_ = false;
      send(66832, 0);
    }
  }
  // Runs on every call, so the value follows pressure and altitude changes and not only writes.
  recomputeAltimeter();
}

void SpecialWrites::sound(const Piece&) {
  // A new request is ignored while the first byte of the read image is non-zero.
  if (img_.now<std::uint8_t>(0x4200) != 0) return;
  deps_.area.copyWriteToRead(0x4200, 256);
  std::array<std::uint8_t, 256> request{};
  deps_.area.loadRead(0x4200, request.data(), 256);
  // The service may change the request in place, and its first 8 bytes are written back as status.
  deps_.services.sound(request);
  deps_.area.storeRead(0x4200, request.data(), 8);
  // The generic copy that follows must not wipe the status.
  deps_.area.copyReadToWrite(0x4200, 8);
}

void SpecialWrites::friction(const Piece& p) {
  // Acts only on pieces that start exactly at 0x7360 and are at least 4 bytes long.
  if (p.start != 0x7360 || p.end - p.start < 4) return;
  const auto group = img_.written<std::uint8_t>(0x7364);
  std::uint32_t previous = 0;
  // Group 255 restores the defaults and reports 0 as the previous value.
  if (group == 255) {
    deps_.services.restoreFriction();
  } else {
    const int surface = img_.written<std::uint8_t>(0x7365);
    const int wet = img_.written<std::uint8_t>(0x7366);
    const int kind = img_.written<std::uint8_t>(0x7367);
    // A request is valid with group at most 6, surface at most 24, wet at most 1 and kind at most
    // 3, and group 0 may not be wet. An invalid request reports 0 without calling the service.
    const bool valid = group <= 6 && surface <= 24 && wet <= 1 && (group != 0 || wet == 0) && kind <= 3;
    if (valid) {
      previous = deps_.services.setFriction(group, surface, wet, kind, img_.written<std::uint32_t>(0x7360)).value_or(0);
    }
  }
  // The previous value goes into both images so that later copies keep it.
  deps_.area.storeWrite(0x7368, &previous, 4);
  img_.setNow<std::uint32_t>(0x7368, previous);
}

void SpecialWrites::camera(const Piece&) {
  sim::SimLink* link = deps_.session.link();
  // Without a link nothing happens, including the clear at 0x867F.
  if (link == nullptr) return;
  float v[6];
  deps_.area.loadWrite(0x86A0, v, sizeof v);
  // The view name spans 0x8680..0x869F, so it is at most 31 characters.
  const std::string view = boundedText(0x8680, 0x86A0 - 0x8680);
  if (!view.empty()) img_.setNow<std::uint8_t>(0x867F, 0);
  (void)link->cameraSetRelative6Dof(deps_.session.handle(), view, v[0], v[1], v[2], v[3], v[4], v[5]);
}

void SpecialWrites::lineDisplay(const Piece&) {
  deps_.area.copyWriteToRead(kLineText, kLineBlock);
  std::string text = boundedText(kLineText, 0x9BFC - kLineText);
  const auto control = img_.written<std::uint8_t>(0x9BFD);
  // The low 7 bits are capped at 64 and then offset by 32, giving -32..32. A control of 0x05
  // yields -27, and 0x7F yields 32.
  const int line = std::min(control & 0x7F, 64) - 32;
  const bool oneLine = (control & 0x80) != 0;
  // With bit 7 set, CR and LF are removed first and then the text is cut to 255 characters.
  if (oneLine) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    if (text.size() > kOneLineMax) text.resize(kOneLineMax);
  }
  deps_.services.lineDisplay(text, line, oneLine, img_.written<std::int16_t>(0x9BFE));
}

// Only the piece's start and length are passed; the service reads the bytes itself.
void SpecialWrites::traffic(const Piece& p) { deps_.services.traffic(p.start, p.end - p.start); }

void SpecialWrites::weather(const Piece& p) { deps_.services.weather(p.start, p.end - p.start); }

}  // namespace vexlor::writes
