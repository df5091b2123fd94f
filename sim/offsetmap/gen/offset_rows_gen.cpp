// Build-time generator: turns offset_rows.txt into the C++ initializer of the OffsetMap rows.
//   offset_rows_gen <offset_rows.txt> <out.cpp>
// Fails (exit 1, message on stderr) on any line it cannot read or when the count is wrong.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sim/offsetmap/offset_entry.h"

namespace {

// One parsed row, emitted in the field order that emit writes; factor and epsilon stay as their
// source text, are checked with strtof, and are re-rendered by floatLiteral.
struct Row {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  int bitIndex = 0;
  int definitionId = 0;
  int act = 0;
  std::uint64_t flags = 0;
  bool mirror = false;
  std::string units;
  std::string name;
  bool appendBlockNumber = false;
  std::string factor = "0";
  std::string epsilon = "0";
  std::uint32_t alsoOffset = 0;
  std::uint32_t alsoOffset2 = 0;
};

// A repeated group of rows: each row's own offset is added to base + stride × (n - 1) for n from 1
// to count.
struct Block {
  int count = 0;
  std::uint32_t base = 0;
  std::uint32_t stride = 0;
  std::vector<Row> rows;
};

// Prints the file line number, the reason and the line itself, then ends the program with status
// 1.
[[noreturn]] void fail(int lineNo, const std::string& why, const std::string& line) {
  std::cerr << "offset_rows.txt:" << lineNo << ": " << why << "\n  " << line << "\n";
  std::exit(1);
}

// Splits a row into its head, then its name and units, then its options. For example, "0x0238 4 d5
// a4 0 M: …" gives offset 0x238, size 4, definition 5, act 4, flags 0 and a mirror row. Any
// leading "+" is matched and discarded.
bool parseRow(const std::string& text, Row& row, std::string& why) {
  static const std::regex head(R"re(^([+]?)0x([0-9A-F]+) ([0-9]+)(?: d([0-9]+))? a([0-9]+) ([0-9A-F]+)( M)?: (.*)$)re");
  std::smatch m;
  if (!std::regex_match(text, m, head)) {
    why = "row head not understood";
    return false;
  }
  row.offset = static_cast<std::uint32_t>(std::stoul(m[2].str(), nullptr, 16));
  row.size = static_cast<std::uint32_t>(std::stoul(m[3].str()));
  row.definitionId = m[4].matched ? std::stoi(m[4].str()) : 0;
  row.act = std::stoi(m[5].str());
  row.flags = std::stoull(m[6].str(), nullptr, 16);
  row.mirror = m[7].matched;
  std::string rest = m[8].str();

  // Rows of the plain kinds keep an empty name and empty units.
  static const std::regex named(R"re(^"([^"]*)"( \+ n)? "([^"]*)"(.*)$)re");
  static const std::regex plain(R"re(^(internal|no variable|\(end row\))(.*)$)re");
  std::string options;
  if (std::regex_match(rest, m, named)) {
    row.name = m[1].str();
    row.appendBlockNumber = m[2].matched;
    row.units = m[3].str();
    options = m[4].str();
  } else if (std::regex_match(rest, m, plain)) {
    options = m[2].str();
  } else {
    why = "variable part not understood";
    return false;
  }
  // The pattern is anchored with ^, so each option must come first in what remains. The loop
  // consumes one option per pass through the match suffix.
  static const std::regex option(R"re(^, (F|E|A1|A2|B) ([-+0-9.exA-F]+))re");
  while (!options.empty()) {
    if (!std::regex_search(options, m, option)) {
      why = "optional field not understood: " + options;
      return false;
    }
    const std::string key = m[1].str();
    const std::string value = m[2].str();
    char* end = nullptr;
    if (key == "F" || key == "E") {
      // F and E must be numbers that strtof reads to the end; otherwise the row is rejected.
      std::strtof(value.c_str(), &end);
      if (*end != '\0') {
        why = "bad number " + value;
        return false;
      }
      (key == "F" ? row.factor : row.epsilon) = value;
    } else if (key == "A1" || key == "A2") {
      // A1 and A2 are read as hexadecimal offsets.
      const auto v = static_cast<std::uint32_t>(std::strtoul(value.c_str(), &end, 16));
      (key == "A1" ? row.alsoOffset : row.alsoOffset2) = v;
    } else {
      // B is the decimal bit index.
      row.bitIndex = static_cast<int>(std::strtol(value.c_str(), &end, 10));
    }
    options = m.suffix().str();
  }
  return true;
}

// Only the double quote and the backslash are escaped.
std::string cString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Rounds through float first, so the literal is exactly the float the table will hold. For
// example, "0.1" becomes 1.000000015e-01f.
std::string floatLiteral(const std::string& text) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9ef", static_cast<double>(std::strtof(text.c_str(), nullptr)));
  return buf;
}

// Mirror slots are numbered from 1 in table order, and 0 means no mirror; MirrorSnapshot::bySlot
// is indexed by slot - 1.
void emit(std::ostream& out, const Row& r, int& mirrorSlot) {
  char head[160];
  std::snprintf(head, sizeof head, "    {0x%04X, %u, %d, %d, %d, 0x%llXull, ", r.offset, r.size, r.bitIndex,
                r.definitionId, r.act, static_cast<unsigned long long>(r.flags));
  out << head << cString(r.units) << ", " << cString(r.name) << ", " << floatLiteral(r.epsilon) << ", "
      << (r.mirror ? ++mirrorSlot : 0) << ", 0x" << std::hex << r.alsoOffset << std::dec << ", "
      << floatLiteral(r.factor) << ", 0x" << std::hex << r.alsoOffset2 << std::dec << "},\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: offset_rows_gen <offset_rows.txt> <out.cpp>\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "cannot open " << argv[1] << "\n";
    return 1;
  }
  static const std::regex blockHead(
      R"re(^- Block, .* n = 1 to ([0-9]+) at 0x([0-9A-F]+) \+ 0x([0-9A-F]+) x \(n - 1\);.*$)re");

  // Rows in table order; a block is expanded where it stands.
  std::vector<Row> rows;
  Block block;
  bool inBlock = false;
  // A block ends at the first line that is not a "  - " row, whether that is a blank line, a
  // comment or a new head, so every such line flushes first.
  auto flushBlock = [&] {
    if (!inBlock) return;
    for (int n = 1; n <= block.count; ++n) {
      for (Row r : block.rows) {
        // For example, base 0x1000, stride 0x20, n = 3 and a row offset 0x4 give 0x1044.
        r.offset += block.base + block.stride * static_cast<std::uint32_t>(n - 1);
        // With " + n", the third copy of "eng" becomes "eng3".
        if (r.appendBlockNumber) r.name += std::to_string(n);
        rows.push_back(r);
      }
    }
    inBlock = false;
  };

  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // Drops a trailing CR, so files with CRLF line ends parse the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch m;
    if (line.rfind("  - ", 0) == 0) {
      if (!inBlock) fail(lineNo, "block row outside a block", line);
      Row r;
      std::string why;
      // Block rows must carry "+", which marks an offset relative to the block.
      if (line.compare(4, 1, "+") != 0 || !parseRow(line.substr(4), r, why)) fail(lineNo, why, line);
      block.rows.push_back(r);
      continue;
    }
    flushBlock();
    // This test must come before the plain "- " test, because a block head also starts with "- ".
    if (std::regex_match(line, m, blockHead)) {
      block = Block{std::stoi(m[1].str()), static_cast<std::uint32_t>(std::stoul(m[2].str(), nullptr, 16)),
                    static_cast<std::uint32_t>(std::stoul(m[3].str(), nullptr, 16)), {}};
      inBlock = true;
    } else if (line.rfind("- ", 0) == 0) {
      Row r;
      std::string why;
      // Only block rows may ask for a numbered name.
      if (!parseRow(line.substr(2), r, why) || r.appendBlockNumber) fail(lineNo, why, line);
      rows.push_back(r);
    } else if (!line.empty() && line[0] != '#' && line[0] != '*') {
      fail(lineNo, "line not understood", line);
    }
  }
  flushBlock();

  // Row 0 and the trailing all-zero row are written by main, not read from the file.
  const std::size_t total = rows.size() + 2;  // plus row 0 and the zero row
  if (total != vexlor::sim::kOffsetRowCount) {
    std::cerr << "offset_rows.txt: " << rows.size() << " rows give " << total << " table rows, expected "
              << vexlor::sim::kOffsetRowCount << "\n";
    return 1;
  }

  std::ostringstream out;
  out << "// Generated by offset_rows_gen from offset_rows.txt; edit that file, not this one.\n"
         "#include \"sim/offsetmap/offset_entry.h\"\n\n"
         "namespace vexlor::sim {\nnamespace {\n\n"
         "const OffsetEntry kRows[kOffsetRowCount] = {\n"
         "    {},  // row 0: placeholder\n";
  int mirrorSlot = 0;
  for (const Row& r : rows) emit(out, r, mirrorSlot);
  out << "    {},  // all-zero row after the end row\n};\n\n}  // namespace\n\n"
         "std::span<const OffsetEntry, kOffsetRowCount> offsetRows() { return std::span<const OffsetEntry, "
         "kOffsetRowCount>(kRows); }\n\n}  // namespace vexlor::sim\n";
  // This is checked before anything is written, so a wrong mirror count leaves the old output in
  // place.
  if (static_cast<std::size_t>(mirrorSlot) != vexlor::sim::kMirrorCount) {
    std::cerr << "offset_rows.txt: " << mirrorSlot << " mirror rows, expected " << vexlor::sim::kMirrorCount << "\n";
    return 1;
  }

  // Write only on change, so an unchanged table does not rebuild its users.
  std::ifstream old(argv[2]);
  std::stringstream oldText;
  oldText << old.rdbuf();
  // If there is no old file, old tests false and the file is written.
  if (old && oldText.str() == out.str()) return 0;
  std::ofstream file(argv[2], std::ios::trunc);
  file << out.str();
  // The status reflects the stream state after writing, so a failed open or a failed write returns
  // 1.
  return file ? 0 : 1;
}
