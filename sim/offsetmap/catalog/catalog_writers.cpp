// Text forms of the offset catalog; each writer emits every entry in table order.
#include "sim/offsetmap/catalog/catalog_writers.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/text.h"

namespace vexlor::catalog {
namespace {

std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, again);
  va_end(again);
  return out;
}

std::string scaleText(const CatalogEntry& e) {
  if (e.scale == 1 && e.bias == 0) return "";
  std::string text = fmt("× %.17g", e.scale);
  if (e.bias != 0) text += fmt(" + %.17g", e.bias);
  return text;
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt("\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string markdownCell(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

void writeMarkdown(std::ostream& out, std::span<const CatalogEntry> catalog) {
  out << "# VEXLOR5 offsets\n\n"
         "Generated from the module's row table; do not edit by hand.\n\n"
         "A value in its units is `raw × scale + bias`, where raw is the little-endian number of the\n"
         "given type at the offset. Types: `uN`/`sN` unsigned/signed N-bit integers, `f32`/`f64`\n"
         "floats, `text` a zero-terminated string, `bit` one bit of the byte or word at the offset\n"
         "(`!` marks an inverted bit), `bytes` no numeric reading. Access: `writable` — writes are\n"
         "set in the simulator; `read-only` — writes are ignored; `module` — the module carries\n"
         "writes out itself (controls, actions, its own areas).\n\n"
         "| offset | size | type | units | scale | access | name | simulator variable |\n"
         "|---|---|---|---|---|---|---|---|\n";
  for (const CatalogEntry& e : catalog) {
    std::string type = typeName(e);
    if (e.type == ValueType::Bit) type += fmt(" %s%d", e.bitInverted ? "!" : "", e.bit);
    out << fmt("| 0x%04X | %u | %s | %s | %s | %s | %s | %s |\n", e.offset, e.size, type.c_str(),
               markdownCell(e.units).c_str(), scaleText(e).c_str(), std::string(accessName(e.access)).c_str(),
               e.name.c_str(), markdownCell(e.simVar).c_str());
  }
  out << "\n## Short names\n\n| name | stands for |\n|---|---|\n";
  for (const Alias& a : aliases()) out << fmt("| %.*s | %.*s |\n", int(a.alias.size()), a.alias.data(), int(a.name.size()), a.name.data());
}

void writeJson(std::ostream& out, std::span<const CatalogEntry> catalog) {
  out << "{\n  \"entries\": [\n";
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    const CatalogEntry& e = catalog[i];
    out << fmt("    {\"name\": %s, \"offset\": %u, \"size\": %u, \"type\": %s, \"bit\": %d, \"inverted\": %s, "
            "\"scale\": %.17g, \"bias\": %.17g, \"units\": %s, \"access\": %s, \"simvar\": %s}%s\n",
            jsonString(e.name).c_str(), e.offset, e.size, jsonString(typeName(e)).c_str(), e.bit,
            e.bitInverted ? "true" : "false", e.scale, e.bias, jsonString(e.units).c_str(),
            jsonString(accessName(e.access)).c_str(), jsonString(e.simVar).c_str(), i + 1 < catalog.size() ? "," : "");
  }
  out << "  ],\n  \"aliases\": {";
  bool first = true;
  for (const Alias& a : aliases()) {
    out << (first ? "\n    " : ",\n    ") << jsonString(a.alias) << ": " << jsonString(a.name);
    first = false;
  }
  out << "\n  }\n}\n";
}

void writeCHeader(std::ostream& out, std::span<const CatalogEntry> catalog) {
  out << "/* VEXLOR5 offsets: generated from the module's row table; do not edit by hand. */\n"
         "#ifndef VEXLOR_OFFSETS_H\n#define VEXLOR_OFFSETS_H\n\n";
  for (const CatalogEntry& e : catalog) {
    if (e.name.empty()) continue;
    const std::string name = platform::toUpperAscii(e.name);
    out << fmt("/* %s %s%s%s */\n", typeName(e).c_str(), e.units.c_str(), e.units.empty() ? "" : ", ",
               std::string(accessName(e.access)).c_str());
    out << fmt("#define VEXLOR_OFFSET_%s 0x%04Xu\n#define VEXLOR_SIZE_%s %uu\n", name.c_str(), e.offset,
               name.c_str(), e.size);
    if (e.type == ValueType::Bit) out << fmt("#define VEXLOR_BIT_%s %d\n", name.c_str(), e.bit);
  }
  out << "\n#endif /* VEXLOR_OFFSETS_H */\n";
}

void writePython(std::ostream& out, std::span<const CatalogEntry> catalog) {
  out << "\"\"\"VEXLOR5 offsets: generated from the module's row table; do not edit by hand.\"\"\"\n\n"
         "from typing import NamedTuple\n\n\n"
         "class Offset(NamedTuple):\n"
         "    name: str\n    offset: int\n    size: int\n    type: str\n    bit: int\n"
         "    inverted: bool\n    scale: float\n    bias: float\n    units: str\n    access: str\n"
         "    simvar: str\n\n\n";
  for (const CatalogEntry& e : catalog) {
    if (e.name.empty()) continue;
    out << fmt("%s = Offset(%s, 0x%04X, %u, %s, %d, %s, %.17g, %.17g, %s, %s, %s)\n", platform::toUpperAscii(e.name).c_str(),
               jsonString(e.name).c_str(), e.offset, e.size, jsonString(typeName(e)).c_str(), e.bit,
               e.bitInverted ? "True" : "False", e.scale, e.bias, jsonString(e.units).c_str(),
               jsonString(accessName(e.access)).c_str(), jsonString(e.simVar).c_str());
  }
  out << "\nBY_NAME = {o.name: o for o in [";
  bool first = true;
  for (const CatalogEntry& e : catalog) {
    if (e.name.empty()) continue;
    out << (first ? "" : ", ") << platform::toUpperAscii(e.name);
    first = false;
  }
  out << "]}\n\nALIASES = {";
  first = true;
  for (const Alias& a : aliases()) {
    out << (first ? "" : ", ") << jsonString(a.alias) << ": " << jsonString(a.name);
    first = false;
  }
  out << "}\n";
}

}  // namespace vexlor::catalog
