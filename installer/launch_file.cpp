// The simulator's launch list (DLL.XML) and its SimConnect.XML, as the installer writes them.
#include "installer/launch_file.h"

#include <array>
#include <optional>
#include <vector>

namespace vexlor::installer {

// Every written launch list starts with this header and ends with kDllXmlClosing, so any text an
// old file had before its first entry is replaced.
const std::string_view kDllXmlHeader =
    "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n\r\n<SimBase.Document Type=\"Launch\" version=\"1,0\">\r\n"
    "  <Descr>Launch</Descr>\r\n  <Filename>dll.xml</Filename>\r\n  <Disabled>False</Disabled>\r\n"
    "  <Launch.ManualLoad>False</Launch.ManualLoad>\r\n";
const std::string_view kDllXmlClosing = "</SimBase.Document>\r\n";

namespace {

constexpr std::string_view kOpen = "<Launch.Addon>";
constexpr std::string_view kClose = "</Launch.Addon>";
constexpr std::string_view kDocumentEnd = "</SimBase.Document>";
// kBlockStart and kBlockEnd wrap the escaped install folder, and kBlockEnd adds the fixed module
// path: a folder "/sim" gives the Path "/sim/Modules/VEXLOR5.so".
constexpr std::string_view kBlockStart =
    "  <Launch.Addon>\r\n    <Name>VEXLOR 5</Name>\r\n    <Disabled>False</Disabled>\r\n    <Path>";
constexpr std::string_view kBlockEnd = "/Modules/VEXLOR5.so</Path>\r\n   </Launch.Addon>\r\n";
// Either spelling of the folder, with either separator: entries written on Windows or here.
constexpr std::array<std::string_view, 4> kModuleMarks = {"Modules\\VEXLOR5", "modules\\VEXLOR5", "Modules/VEXLOR5",
                                                         "modules/VEXLOR5"};
constexpr std::string_view kCopilot = "FSCopilot.dll";
constexpr std::array<std::string_view, 2> kAsLoaders = {"as_btstrp.dll", "as_connect_64.dll"};
constexpr std::string_view kLocalSection =
    "\r\n<SimConnect.Comm>\r\n<Disabled>False</Disabled>\r\n<Protocol>Auto</Protocol>\r\n<Scope>local</Scope>\r\n"
    "</SimConnect.Comm>\r\n</SimBase.Document>\r\n";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// True when any spelling in kModuleMarks appears anywhere in the text, so a match anywhere in an
// entry, not only in its Path, marks the entry as the module's.
bool namesModule(std::string_view text) {
  for (std::string_view mark : kModuleMarks)
    if (contains(text, mark)) return true;
  return false;
}

// One entry cut from an old list; closed is false when no close tag came before the next entry or
// the document end, and write then adds one.
struct Block {
  std::string_view text;
  bool closed = true;
};

}  // namespace

// Each character is escaped once, so text that already holds entities is escaped again: "&amp;"
// becomes "&amp;amp;".
std::string xmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string moduleBlock(std::string_view installFolder) {
  while (installFolder.size() > 1 && installFolder.back() == '/') installFolder.remove_suffix(1);
  return std::string(kBlockStart) + xmlEscape(installFolder) + std::string(kBlockEnd);
}

std::string newDllXml(std::string_view installFolder) {
  return std::string(kDllXmlHeader) + moduleBlock(installFolder) + std::string(kDllXmlClosing);
}

DllXmlRewrite rewriteDllXml(std::string_view old, std::string_view installFolder) {
  DllXmlRewrite result;
  result.hadEntry = namesModule(old);
  std::vector<Block> blocks;
  std::size_t pos = 0;
  while (true) {
    const std::size_t begin = old.find(kOpen, pos);
    if (begin == std::string_view::npos) break;
    // An entry ends at its close tag only when that tag comes before the next open tag. Otherwise
    // it ends where the next entry starts, or at the root's closing tag when it is the last entry.
    const std::size_t close = old.find(kClose, begin + kOpen.size());
    const std::size_t nextOpen = old.find(kOpen, begin + kOpen.size());
    std::size_t end;
    bool closed = true;
    if (close != std::string_view::npos && (nextOpen == std::string_view::npos || nextOpen > close)) {
      end = close + kClose.size();
    } else {
      closed = false;
      if (nextOpen != std::string_view::npos) {
        end = nextOpen;
      } else {
        end = old.find(kDocumentEnd, begin);
        // With neither a later entry nor a closing root tag, the entry's end can't be found, so
        // the result is marked corrupt and its text stays empty.
        if (end == std::string_view::npos) {
          result.corrupt = true;
          return result;
        }
      }
    }
    blocks.push_back({old.substr(begin, end - begin), closed});
    // Scanning resumes after the entry, so text between entries is skipped and not carried over.
    pos = end;
  }

  auto write = [](std::string& out, const Block& block) {
    out += "  ";
    out += block.text;
    if (!block.closed) out += kClose;
    out += "\r\n";
  };
  std::string out(kDllXmlHeader);
  std::optional<Block> copilot, loader;
  for (const Block& block : blocks) {
    // The module's old entries are dropped. Only the first copilot entry and the first loader
    // entry are held back; later matches are written in place.
    if (namesModule(block.text)) continue;
    if (!copilot && contains(block.text, kCopilot)) {
      copilot = block;
      continue;
    }
    if (!loader && (contains(block.text, kAsLoaders[0]) || contains(block.text, kAsLoaders[1]))) {
      loader = block;
      continue;
    }
    write(out, block);
  }
  // The held-back entries are written after the module's entry, so they load after it.
  out += moduleBlock(installFolder);
  if (copilot) write(out, *copilot);
  if (loader) write(out, *loader);
  out += kDllXmlClosing;
  result.text = std::move(out);
  return result;
}

SimConnectRewrite addLocalScope(std::string_view old) {
  SimConnectRewrite result;
  if (contains(old, "<Scope>local</Scope>") || contains(old, "<Scope>Local</Scope>")) {
    result.alreadyLocal = true;
    return result;
  }
  const std::size_t end = old.find(kDocumentEnd);
  // Everything from the first root closing tag onward is dropped, and kLocalSection supplies a new
  // closing tag. Without such a tag, the section is appended to the whole text.
  result.text = std::string(old.substr(0, end == std::string_view::npos ? old.size() : end));
  result.text += kLocalSection;
  return result;
}

}  // namespace vexlor::installer
