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
            "\"scale\": %.17g, \"bias\": %.17g, \"units\": %s, \"access\": %s, \"simvar\": %s, \"decimals\": %d}%s\n",
            jsonString(e.name).c_str(), e.offset, e.size, jsonString(typeName(e)).c_str(), e.bit,
            e.bitInverted ? "true" : "false", e.scale, e.bias, jsonString(e.units).c_str(),
            jsonString(accessName(e.access)).c_str(), jsonString(e.simVar).c_str(), e.decimals,
            i + 1 < catalog.size() ? "," : "");
  }
  out << "  ],\n  \"aliases\": {";
  bool first = true;
  for (const Alias& a : aliases()) {
    out << (first ? "\n    " : ",\n    ") << jsonString(a.alias) << ": " << jsonString(a.name);
    first = false;
  }
  out << "\n  }\n}\n";
}

namespace {

// The C type a numeric entry is stored as; empty for entries without a number.
std::string cType(const CatalogEntry& e) {
  switch (e.type) {
    case ValueType::Unsigned: return "uint" + std::to_string(e.size * 8) + "_t";
    case ValueType::Signed: return "int" + std::to_string(e.size * 8) + "_t";
    case ValueType::Float32: return "float";
    case ValueType::Float64: return "double";
    default: return "";
  }
}

const char* cAccess(Access access) {
  switch (access) {
    case Access::Writable: return "VEXLOR_ACCESS_WRITABLE";
    case Access::ModuleOwned: return "VEXLOR_ACCESS_MODULE";
    case Access::ReadOnly: return "VEXLOR_ACCESS_READ_ONLY";
  }
  return "VEXLOR_ACCESS_READ_ONLY";
}

constexpr const char* kCHeaderHelpers = R"(#include <stdint.h>
#include <string.h>

/* What a client write to an offset does (VEXLOR_ACCESS_<NAME>). */
#define VEXLOR_ACCESS_READ_ONLY 0 /* nothing: the simulator ignores it */
#define VEXLOR_ACCESS_WRITABLE 1  /* converted back and set in the simulator */
#define VEXLOR_ACCESS_MODULE 2    /* carried out by the module (controls, actions, its own areas) */

/* A value in units is raw * VEXLOR_SCALE_<NAME> + VEXLOR_BIAS_<NAME>, raw being the little-endian
   number of the offset's type. vexlor_decode_<name>(bytes) gives the value from the bytes read,
   vexlor_encode_<name>(value, bytes) the bytes to write (rounded, clamped to the type's range);
   bytes holds VEXLOR_SIZE_<NAME> bytes. VEXLOR_DECIMALS_<NAME> digits after the point show the
   value to the precision it is stored in (-1: a floating-point value). */
static inline double vexlor_clamp_raw_(double raw, double lowest, double highest) {
  if (raw != raw) return 0;                /* NaN */
  raw = raw < 0 ? raw - 0.5 : raw + 0.5;   /* the cast that follows truncates: half away from zero */
  return raw < lowest ? lowest : raw > highest ? highest : raw;
}
#define VEXLOR_INTEGER_CODEC_(SUFFIX, TYPE, LOWEST, HIGHEST)                                        \
  static inline double vexlor_decode_##SUFFIX##_(const void* bytes, double scale, double bias) {   \
    TYPE raw;                                                                                        \
    memcpy(&raw, bytes, sizeof raw);                                                                 \
    return (double)raw * scale + bias;                                                               \
  }                                                                                                  \
  static inline void vexlor_encode_##SUFFIX##_(double value, void* bytes, double scale, double bias) { \
    const TYPE raw = (TYPE)vexlor_clamp_raw_((value - bias) / scale, (double)(LOWEST), (double)(HIGHEST)); \
    memcpy(bytes, &raw, sizeof raw);                                                                 \
  }
VEXLOR_INTEGER_CODEC_(u8, uint8_t, 0, UINT8_MAX)
VEXLOR_INTEGER_CODEC_(s8, int8_t, INT8_MIN, INT8_MAX)
VEXLOR_INTEGER_CODEC_(u16, uint16_t, 0, UINT16_MAX)
VEXLOR_INTEGER_CODEC_(s16, int16_t, INT16_MIN, INT16_MAX)
VEXLOR_INTEGER_CODEC_(u32, uint32_t, 0, UINT32_MAX)
VEXLOR_INTEGER_CODEC_(s32, int32_t, INT32_MIN, INT32_MAX)
/* 64-bit limits as the largest doubles below 2^64 and 2^63, so the conversion stays defined. */
VEXLOR_INTEGER_CODEC_(u64, uint64_t, 0, 18446744073709549568.0)
VEXLOR_INTEGER_CODEC_(s64, int64_t, -9223372036854775808.0, 9223372036854774784.0)
#undef VEXLOR_INTEGER_CODEC_
static inline double vexlor_decode_f32_(const void* bytes, double scale, double bias) {
  float raw;
  memcpy(&raw, bytes, sizeof raw);
  return (double)raw * scale + bias;
}
static inline void vexlor_encode_f32_(double value, void* bytes, double scale, double bias) {
  const float raw = (float)((value - bias) / scale);
  memcpy(bytes, &raw, sizeof raw);
}
static inline double vexlor_decode_f64_(const void* bytes, double scale, double bias) {
  double raw;
  memcpy(&raw, bytes, sizeof raw);
  return raw * scale + bias;
}
static inline void vexlor_encode_f64_(double value, void* bytes, double scale, double bias) {
  const double raw = (value - bias) / scale;
  memcpy(bytes, &raw, sizeof raw);
}

)";

}  // namespace

void writeCHeader(std::ostream& out, std::span<const CatalogEntry> catalog) {
  out << "/* VEXLOR5 offsets: generated from the module's row table; do not edit by hand. */\n"
         "#ifndef VEXLOR_OFFSETS_H\n#define VEXLOR_OFFSETS_H\n\n"
      << kCHeaderHelpers;
  for (const CatalogEntry& e : catalog) {
    if (e.name.empty()) continue;
    const std::string name = platform::toUpperAscii(e.name);
    const std::string scaled = scaleText(e);
    out << fmt("/* %s %s%s%s%s%s */\n", typeName(e).c_str(), e.units.c_str(), e.units.empty() ? "" : ", ",
               std::string(accessName(e.access)).c_str(), scaled.empty() ? "" : ", value = raw ", scaled.c_str());
    out << fmt("#define VEXLOR_OFFSET_%s 0x%04Xu\n#define VEXLOR_SIZE_%s %uu\n", name.c_str(), e.offset,
               name.c_str(), e.size);
    if (e.type == ValueType::Bit) out << fmt("#define VEXLOR_BIT_%s %d\n", name.c_str(), e.bit);
    out << fmt("#define VEXLOR_ACCESS_%s %s\n", name.c_str(), cAccess(e.access));
    const std::string type = cType(e);
    if (type.empty() || (e.size != 1 && e.size != 2 && e.size != 4 && e.size != 8)) continue;
    const std::string codec = typeName(e);
    out << fmt("#define VEXLOR_SCALE_%s %.17g\n#define VEXLOR_BIAS_%s %.17g\n#define VEXLOR_DECIMALS_%s %d\n",
               name.c_str(), e.scale, name.c_str(), e.bias, name.c_str(), e.decimals);
    out << fmt("static inline double vexlor_decode_%s(const void* bytes) { return vexlor_decode_%s_(bytes, %.17g, %.17g); }\n",
               e.name.c_str(), codec.c_str(), e.scale, e.bias);
    out << fmt("static inline void vexlor_encode_%s(double value, void* bytes) { vexlor_encode_%s_(value, bytes, %.17g, %.17g); }\n",
               e.name.c_str(), codec.c_str(), e.scale, e.bias);
  }
  out << "\n#endif /* VEXLOR_OFFSETS_H */\n";
}

void writePython(std::ostream& out, std::span<const CatalogEntry> catalog) {
  out << "\"\"\"VEXLOR5 offsets: generated from the module's row table; do not edit by hand.\"\"\"\n\n"
         "from typing import NamedTuple\n\n\n"
         "class Offset(NamedTuple):\n"
         "    name: str\n    offset: int\n    size: int\n    type: str\n    bit: int\n"
         "    inverted: bool\n    scale: float\n    bias: float\n    units: str\n    access: str\n"
         "    simvar: str\n    decimals: int = 0\n\n\n";
  for (const CatalogEntry& e : catalog) {
    if (e.name.empty()) continue;
    out << fmt("%s = Offset(%s, 0x%04X, %u, %s, %d, %s, %.17g, %.17g, %s, %s, %s, %d)\n", platform::toUpperAscii(e.name).c_str(),
               jsonString(e.name).c_str(), e.offset, e.size, jsonString(typeName(e)).c_str(), e.bit,
               e.bitInverted ? "True" : "False", e.scale, e.bias, jsonString(e.units).c_str(),
               jsonString(accessName(e.access)).c_str(), jsonString(e.simVar).c_str(), e.decimals);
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
