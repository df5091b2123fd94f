// Macros: parsing .MCRO files, the [MacroFiles] numbering, running macros and recording mouse macros.
#include "input/macros.h"


#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "settings/ini_text.h"
#include "input/joysticks.h"
#include "platform/text.h"

namespace vexlor::input {
namespace {

// A macro file has a [Macros] section whose numbered keys define macros, either as "n=name=action"
// for one action or as "n=name" followed by sub-keys "n.1", "n.2"... for several.
// parseMacroSection flattens these into MacroEntry records: kFirst marks a macro's first action
// and kMore links each action to the next. Macros::RunMacro finds a macro by number and performs
// its chain in order through the key, mouse, local-variable or control-path dependency.
// numberFiles gives macro files stable numbers kept in a numbered section. MacroRecorder collects
// named mouse actions typed by the user, and SaveMouseMacros appends them to the section after
// writing a .bak copy.
constexpr const char* kTooMany = "***ERROR: Too many %s files (max is 127), \"%s\" is omitted";
constexpr const char* kMouseLine = "Macro: mouse action %s: Rect X%x, Action %d (%s)";
constexpr const char* kNestingLine = "*** Macro M%d:%d not run: macros nested deeper than %d (a macro calling itself?)";
constexpr const char* kUserMacroLine = "User Macro: %s=%s";
constexpr const char* kRecordHeader = "%s: \"%s\"\n   Rectangle x%X, Clicktype %d\n";
constexpr std::string_view kRecordPrompt = "Press TAB to test.\nIf OK enter name (else press ESC)";
constexpr std::string_view kNamePlaceholder = "________________";
constexpr std::string_view kSection = "Macros";
// Limit for macro and file base names; names starting with "L:" use kMaxLvarName instead.
constexpr std::size_t kMaxName = 16;
constexpr std::size_t kMaxLvarName = 64;
constexpr int kDefaultClick = 3;  // LeftSingle
// Only the first three letters of an action are compared, so "SETX,1" still means SET.
constexpr std::string_view kLvarOps[] = {"SET", "INC", "DEC", "TOG", "CYC", "SBI", "CBI"};
// Indexed by click type 0-17; clickTypeName returns "?" outside that range.
constexpr std::string_view kClickTypes[] = {"None",         "RightSingle",  "MiddleSingle", "LeftSingle",
                                            "RightDouble",  "MiddleDouble", "LeftDouble",   "RightDrag",
                                            "MiddleDrag",   "LeftDrag",     "Move",         "RightRelease",
                                            "MiddleRelease", "LeftRelease", "WheelUp",      "WheelDown",
                                            "Leave",        "Count"};

std::string fmt(const char* format, auto... args) {
  char buffer[300];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// Skips blanks. An "x" or "X" prefix introduces hex digits kept to 32 bits (e.g. "x1A" gives 26);
// otherwise an optional sign and decimal digits are read. Returns nullopt when no digit follows
// the prefix or sign.
std::optional<std::int64_t> readInteger(std::string_view t, std::size_t& p) {
  while (p < t.size() && t[p] == ' ') ++p;
  if (p < t.size() && (t[p] == 'x' || t[p] == 'X')) {
    ++p;
    std::int64_t v = 0;
    const std::size_t start = p;
    while (p < t.size() && std::isxdigit(static_cast<unsigned char>(t[p]))) {
      const char c = platform::upperAscii(t[p++]);
      v = (v * 16 + (c <= '9' ? c - '0' : c - 'A' + 10)) & 0xFFFFFFFF;
    }
    return p > start ? std::optional(v) : std::nullopt;
  }
  bool negative = p < t.size() && t[p] == '-';
  if (negative || (p < t.size() && t[p] == '+')) ++p;
  const std::size_t start = p;
  std::int64_t v = 0;
  while (p < t.size() && std::isdigit(static_cast<unsigned char>(t[p]))) v = (v * 10 + (t[p++] - '0')) & 0xFFFFFFFFF;
  if (p == start) return std::nullopt;
  return negative ? -v : v;
}

// An "L:" or "l:" name selects the local-variable grammar, where the action text is an operation
// rather than a K, C, M or R action.
bool isLvarName(std::string_view name) { return name.size() >= 2 && (name[0] == 'L' || name[0] == 'l') && name[1] == ':'; }

}  // namespace

std::string_view clickTypeName(int t) { return t >= 0 && t <= 17 ? kClickTypes[t] : std::string_view("?"); }

// e.name must already be set, because it selects the grammar. Returns false for empty or
// unrecognised text, and the caller then drops that action.
bool parseMacroAction(std::string_view t, MacroEntry& e) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  if (t.empty()) return false;
  if (isLvarName(e.name)) {
    if (t.size() < 3) return false;
    for (std::size_t i = 0; i < std::size(kLvarOps); ++i) {
      if (!platform::equalsIgnoreCase(t.substr(0, 3), kLvarOps[i].substr(0, 3))) continue;
      // The operation index is stored as i+1, so 0 in these bits means no local-variable
      // operation.
      e.flags |= static_cast<std::uint8_t>((i + 1) << macroflag::kLvarShift);
      const auto comma = t.find(',');
      // Without a comma, or with a value strtod cannot read, kNoParameter is set and the operand
      // later comes from the run's parameter.
      if (comma == std::string_view::npos) {
        e.flags |= macroflag::kNoParameter;
      } else {
        const std::string number(t.substr(comma + 1));
        char* end = nullptr;
        e.lvarValue = std::strtod(number.c_str(), &end);
        if (end == number.c_str()) e.flags |= macroflag::kNoParameter;
      }
      return true;
    }
    return false;
  }
  const char kind = platform::upperAscii(t[0]);
  std::size_t p = 1;
  switch (kind) {
    // K: a key code 1-255 and an optional shift number that defaults to 8, i.e. no shifts in the
    // slot-plus-8 form, combined into one value for sendKey.
    case 'K': {
      auto key = readInteger(t, p);
      if (!key || *key < 1 || *key > 255) return false;
      std::int64_t shifts = 8;
      if (p < t.size() && t[p] == ',') {
        ++p;
        shifts = readInteger(t, p).value_or(8);
      }
      e.flags |= macroflag::kKey;
      e.value = keyActionFromLine(static_cast<std::uint32_t>(*key), static_cast<std::uint32_t>(shifts));
      return true;
    }
    case 'C':
    case 'M': {
      // For M, parsing restarts at 0 so readActionField sees the leading "M"; for C it starts
      // after the letter.
      if (kind == 'M') p = 0;  // the macro field keeps its own "M"
      auto code = readActionField(t, p);
      if (!code || *code == 0) return false;
      // Offset actions are split as in [Keys] entries: the low 16 bits go to offset and the rest
      // to value, and act receives them separately.
      if (actionKind(*code) == ActionKind::Offset) {
        e.offset = static_cast<std::uint16_t>(*code & 0xFFFF);
        e.value = *code & 0xFFFF0000;
      } else {
        e.value = *code;
      }
      // A missing or unreadable parameter sets kNoParameter, so perform uses the parameter the
      // macro was run with.
      if (p < t.size() && t[p] == ',') {
        ++p;
        auto parameter = readActionField(t, p);
        if (parameter) e.parameter = *parameter;
        else e.flags |= macroflag::kNoParameter;
      } else {
        e.flags |= macroflag::kNoParameter;
      }
      return true;
    }
    // R: a mouse rectangle and an optional click type; e.g. "RX1A,3", the form the recorder
    // writes, gives rectangle 26 and click 3 (LeftSingle).
    case 'R': {
      auto rect = readInteger(t, p);
      if (!rect) return false;
      e.flags |= macroflag::kMouse;
      e.value = static_cast<std::uint32_t>(*rect);
      if (p < t.size() && t[p] == ',') {
        ++p;
        auto click = readInteger(t, p);
        if (click) e.parameter = static_cast<std::uint32_t>(*click);
        else e.flags |= macroflag::kNoParameter;
      } else {
        e.flags |= macroflag::kNoParameter;
      }
      return true;
    }
    default: return false;
  }
}

// Keys are compared lower-cased, and the first occurrence wins, so a repeated number later in the
// section is ignored. Numbers 1-999 are tried in ascending order until kMaxMacroEntries entries
// exist.
std::vector<MacroEntry> parseMacroSection(const std::vector<std::string>& lines) {
  std::map<std::string, std::string> values;  // keys as written, lower-cased; first one wins
  for (const auto& line : lines) {
    auto kv = settings::splitKeyLine(line);
    if (!kv) continue;
    values.emplace(platform::toLowerAscii(kv->key), std::string(kv->value));
  }
  std::vector<MacroEntry> entries;
  for (int n = 1; n <= 999 && entries.size() < kMaxMacroEntries; ++n) {
    auto it = values.find(std::to_string(n));
    if (it == values.end()) continue;
    const std::string& value = it->second;
    const auto equals = value.find('=');
    MacroEntry head;
    head.number = static_cast<std::uint16_t>(n);
    // The name is the value's text before its first '='. With no '=', the whole value is the name
    // and the actions come from sub-keys.
    std::string name = value.substr(0, equals);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    head.name = name.substr(0, isLvarName(name) ? kMaxLvarName : kMaxName);
    if (equals != std::string::npos) {
      MacroEntry e = head;
      // If a single action fails to parse, the whole macro is dropped.
      if (parseMacroAction(std::string_view(value).substr(equals + 1), e)) {
        e.flags |= macroflag::kFirst;
        entries.push_back(std::move(e));
      }
      continue;
    }
    std::vector<MacroEntry> actions;
    // Sub-keys n.1, n.2... (or zero-padded n.01...) are read until the first missing one, so e.g.
    // 5.1, 5.2 and 5.4 give two actions. Actions that fail to parse are skipped without ending the
    // list.
    for (int i = 1; entries.size() + actions.size() < kMaxMacroEntries; ++i) {
      auto sub = values.find(fmt("%d.%d", n, i));
      if (sub == values.end()) sub = values.find(fmt("%d.%02d", n, i));
      if (sub == values.end()) break;
      MacroEntry e = head;
      if (parseMacroAction(sub->second, e)) actions.push_back(std::move(e));
    }
    // kFirst goes on the first action and kMore on every action but the last; RunMacro follows
    // kMore to collect the chain.
    for (std::size_t i = 0; i < actions.size(); ++i) {
      if (i == 0) actions[i].flags |= macroflag::kFirst;
      if (i + 1 < actions.size()) actions[i].flags |= macroflag::kMore;
      entries.push_back(std::move(actions[i]));
    }
  }
  return entries;
}

// A file whose base name already appears in the section keeps that number (compared
// case-insensitively); otherwise it takes the lowest free number, which is written back. Files
// with nothing or a blank before the extension, or a base longer than kMaxName, are skipped. When
// no number is free, the file is logged and all later files are left out.
std::array<std::string, kMaxMacroFiles + 1> numberFiles(const std::vector<std::string>& fileNames,
                                                        std::string_view extension, std::string_view kind,
                                                        const NumberedSection& section,
                                                        platform::LogSink& log) {
  std::array<std::string, kMaxMacroFiles + 1> names;
  std::array<std::optional<std::string>, kMaxMacroFiles + 1> keys;
  // Index 0 stays empty so numbers index the arrays directly; without a read dependency every
  // number counts as free.
  for (int n = 1; n <= kMaxMacroFiles; ++n) keys[n] = section.read ? section.read(std::to_string(n)) : std::nullopt;
  for (const auto& file : fileNames) {
    if (file.size() <= extension.size() || !platform::endsWithIgnoreCase(file, extension)) continue;
    const auto dot = file.size() - extension.size();
    if (dot == 0 || file[dot - 1] == ' ') continue;
    const std::string base = file.substr(0, dot);
    if (base.size() > kMaxName) continue;
    int number = 0;
    for (int n = 1; n <= kMaxMacroFiles && number == 0; ++n)
      if (keys[n] && platform::equalsIgnoreCase(*keys[n], base)) number = n;
    for (int n = 1; n <= kMaxMacroFiles && number == 0; ++n) {
      if (keys[n]) continue;
      number = n;
      keys[n] = base;
      if (section.write) section.write(std::to_string(n), base);
    }
    if (number == 0) {
      log.line(fmt(kTooMany, std::string(kind).c_str(), base.c_str()));
      break;
    }
    names[number] = base;
  }
  return names;
}

Macros::Macros(Deps deps) : deps_(std::move(deps)) {}

void Macros::clear() {
  for (auto& f : files_) f = MacroFile{};
}

// Out-of-range numbers and a missing file system leave the slot untouched. Otherwise the slot is
// reset and named before reading, so an unreadable file still counts as loaded, with no entries.
void Macros::LoadMacroFile(int number, const std::string& path) {
  if (number < 1 || number > kMaxMacroFiles || deps_.files == nullptr) return;
  MacroFile& f = files_[number];
  f = MacroFile{};
  auto slash = path.find_last_of('/');
  std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (auto dot = base.find_last_of('.'); dot != std::string::npos) base.erase(dot);
  f.baseName = base.substr(0, kMaxName);
  auto read = deps_.files->readFile(path);
  if (!read.status.ok()) return;
  settings::IniText ini(std::move(read.data));
  if (auto lines = ini.section(kSection)) f.entries = parseMacroSection(*lines);
}

// A slot counts as loaded only while it has a base name; numbers outside 1-kMaxMacroFiles give
// nullptr.
const MacroFile* Macros::file(int number) const {
  return number >= 1 && number <= kMaxMacroFiles && !files_[number].baseName.empty() ? &files_[number] : nullptr;
}

std::string Macros::fileName(int number) const {
  const auto* f = file(number);
  return f ? f->baseName : std::string();
}

std::string Macros::macroName(int number, int macro) const {
  if (const auto* f = file(number))
    for (const auto& e : f->entries)
      if (e.number == macro) return e.name;
  return {};
}

// An empty name never matches; both an empty name and a name that is not loaded give 0.
int Macros::fileNumber(std::string_view baseName) const {
  for (int n = 1; n <= kMaxMacroFiles; ++n)
    if (!baseName.empty() && platform::equalsIgnoreCase(files_[n].baseName, baseName)) return n;
  return 0;
}

// code holds the file number in bits 16-22 and the macro number in the low 16 bits; e.g.
// 0x0003000A runs macro 10 of file 3.
void Macros::RunMacro(std::uint32_t code, std::uint32_t parameter, std::uint32_t) {
  // Macros run macros through the control path; a cycle would otherwise recurse until the stack
  // overflows. The depth is per thread, as each run is.
  static thread_local int depth = 0;
  const int fileNo = static_cast<int>((code >> 16) & 0x7F);
  const int macro = static_cast<int>(code & 0xFFFF);
  const MacroFile* f = file(fileNo);
  if (f == nullptr) return;
  // Beyond kMaxMacroNesting the call is logged and dropped instead of run.
  if (depth >= kMaxMacroNesting) {
    log(fmt(kNestingLine, fileNo, macro, kMaxMacroNesting));
    return;
  }
  // Raises the depth for the rest of this call and lowers it on every return, including the early
  // ones below.
  struct Depth {
    Depth() { ++depth; }
    ~Depth() { --depth; }
  } guard;
  std::size_t i = 0;
  while (i < f->entries.size() && f->entries[i].number != macro) ++i;
  if (i == f->entries.size()) return;
  // Copies: a nested macro may reload nothing today, but the table must not be walked while it could change.
  std::vector<MacroEntry> run;
  // Takes this action and the following ones while kMore is set, stopping after the first entry
  // without it.
  for (std::size_t j = i; j < f->entries.size(); ++j) {
    run.push_back(f->entries[j]);
    if (!(f->entries[j].flags & macroflag::kMore)) break;
  }
  // Only the first action receives the run parameter; the later ones get 0.
  for (std::size_t j = 0; j < run.size(); ++j) perform(run[j], j == 0 ? parameter : 0);
}

// Flags are checked in the order key, mouse, local variable, then control path, and the first
// match decides.
void Macros::perform(const MacroEntry& e, std::uint32_t parameter) {
  if (e.flags & macroflag::kKey) {
    if (deps_.sendKey) deps_.sendKey(e.value);
    return;
  }
  if (e.flags & macroflag::kMouse) {
    int click = static_cast<int>(e.parameter);
    // With no stored click type the run parameter is used, and 0 becomes kDefaultClick
    // (LeftSingle).
    if (e.flags & macroflag::kNoParameter) click = parameter == 0 ? kDefaultClick : static_cast<int>(parameter);
    const bool ok = deps_.gaugeMouse && deps_.gaugeMouse(e.value, click);
    if ((deps_.log->options() & logbit::kButtonsKeys) != 0)
      log(fmt(kMouseLine, ok ? "done" : "Failed", e.value, click, std::string(clickTypeName(click)).c_str()));
    return;
  }
  if (e.lvarOp() != LvarOp::None) {
    lvar(e, parameter);
    return;
  }
  // A stored parameter wins; only entries without one take the run parameter.
  const std::uint32_t p = (e.flags & macroflag::kNoParameter) ? parameter : e.parameter;
  if (deps_.act) deps_.act(e.value, p, e.offset);
}

// Builds a one-off mouse action with no stored click type, so parameter chooses the click and 0
// means LeftSingle.
void Macros::mouseAction(std::uint32_t rectangle, std::uint32_t parameter) {
  MacroEntry e;
  e.flags = macroflag::kMouse | macroflag::kNoParameter;
  e.value = rectangle;
  perform(e, parameter);
}

// Does nothing while panelsOff reports true. SET needs the variable to exist only when a reader is
// set; the other operations need its current value and stop if it cannot be read.
void Macros::lvar(const MacroEntry& e, std::uint32_t parameter) {
  if (deps_.panelsOff && deps_.panelsOff()) return;
  const std::string_view name = std::string_view(e.name).substr(2);
  const LvarOp op = e.lvarOp();
  double x = 0;
  if (op != LvarOp::Set) {
    auto value = deps_.readLvar ? deps_.readLvar(name) : std::nullopt;
    if (!value) return;
    x = *value;
  } else if (deps_.readLvar && !deps_.readLvar(name)) {
    return;  // not found
  }
  double operand = e.lvarValue;
  // The run parameter is read as a signed 32-bit number; e.g. 0xFFFFFFFF gives -1, and 0 gives 0.
  if (e.flags & macroflag::kNoParameter)
    operand = (parameter != 0 || op == LvarOp::Set) ? static_cast<double>(static_cast<std::int32_t>(parameter)) : 0;
  auto bits = [](double d) { return static_cast<std::int64_t>(std::trunc(d)); };
  double result = x;
  switch (op) {
    case LvarOp::Set: result = operand; break;
    case LvarOp::Inc:
      // INC stops at the operand: with operand 5, x 4 becomes 5 and x 5 is left unchanged. An
      // operand of exactly -2147483648 removes the limit.
      if (operand != -2147483648.0 && x + 1 > operand) return;
      result = x + 1;
      break;
    case LvarOp::Dec:
      // DEC stops at the operand the same way: with operand 0, x 1 becomes 0 and x 0 is left
      // unchanged.
      if (x - 1 < operand) return;
      result = x - 1;
      break;
    // CYC counts up and wraps to 0 past the operand; operand 3 gives 0, 1, 2, 3, 0.
    case LvarOp::Cyc: result = x + 1 > operand ? 0 : x + 1; break;
    case LvarOp::Tog: result = x == 0 ? 1 : 0; break;
    // SBI and CBI set or clear bits on the truncated values; e.g. x 5 with operand 2 gives 7 for
    // SBI, and x 7 with operand 2 gives 5 for CBI.
    case LvarOp::Sbi: result = static_cast<double>(bits(x) | bits(operand)); break;
    case LvarOp::Cbi: result = static_cast<double>(bits(x) & ~bits(operand)); break;
    case LvarOp::None: return;
  }
  if (deps_.writeLvar) (void)deps_.writeLvar(name, result);
}

MacroRecorder::MacroRecorder(platform::FileSystem& files, std::string path, platform::LogSink& log,
                             std::function<bool(std::uint32_t, int)> gaugeMouse)
    : files_(files), path_(std::move(path)), log_(log), gaugeMouse_(std::move(gaugeMouse)) {}

// The typed name starts empty, and type() collects it until Enter or Esc.
void MacroRecorder::BeginMouseMacro(std::uint32_t rectangle, int clickType) {
  active_ = true;
  rectangle_ = rectangle;
  clickType_ = clickType;
  name_.clear();
}

// Shows the file name after the last '/', the typed name or underscores while it is empty, the
// rectangle in hex and the click type.
std::string MacroRecorder::display() const {
  auto slash = path_.find_last_of('/');
  std::string text = fmt(kRecordHeader, path_.substr(slash == std::string::npos ? 0 : slash + 1).c_str(),
                         name_.empty() ? std::string(kNamePlaceholder).c_str() : name_.c_str(), rectangle_, clickType_);
  return text + std::string(kRecordPrompt);
}

// Backspace removes one character, 127 clears the name, Tab performs the action as a test, Esc
// ends without storing and Enter stores. Other printable characters except '=' are appended up to
// kMaxName.
void MacroRecorder::type(char c) {
  if (!active_) return;
  switch (c) {
    case 8:
      if (!name_.empty()) name_.pop_back();
      return;
    case 127: name_.clear(); return;
    case 9:
      if (gaugeMouse_) (void)gaugeMouse_(rectangle_, clickType_);
      return;
    case 27: active_ = false; return;
    case 13: {
      if (name_.empty()) return;
      // Enter picks the lowest number 1-999 used neither in the file's section nor by unsaved
      // recordings; e.g. with 1, 2 and 4 taken it picks 3. If all are taken, nothing is stored and
      // recording stays active.
      std::set<int> used;
      auto existing = files_.readFile(path_);
      if (existing.status.ok()) {
        settings::IniText ini(std::move(existing.data));
        for (const auto& e : parseMacroSection(ini.section(kSection).value_or(settings::SectionLines{})))
          used.insert(e.number);
      }
      for (const auto& r : recorded_) used.insert(r.number);
      int number = 1;
      while (number < 1000 && used.count(number)) ++number;
      if (number >= 1000) return;
      // A name already recorded joins that macro as a further action.
      for (const auto& r : recorded_)
        if (r.name == name_) number = r.number;
      recorded_.push_back({number, name_, rectangle_, clickType_});
      // Logs the new action in the same RX form that SaveMouseMacros writes.
      log_.line(fmt(kUserMacroLine, name_.c_str(), fmt("RX%x,%d", rectangle_, clickType_).c_str()));
      active_ = false;
      return;
    }
    default:
      if (c < 32 || c > 126 || c == '=' || name_.size() >= kMaxName) return;
      name_ += c;
  }
}

// A number with one action is written as "n=name=RXrect,click"; several actions become "n=name"
// plus "n.1", "n.2"... lines under the first action's name. A failed backup or write returns false
// and keeps the recordings for another try.
bool MacroRecorder::SaveMouseMacros() {
  settings::SectionLines lines;
  std::string text;
  if (auto existing = files_.readFile(path_); existing.status.ok()) {
    text = existing.data;
    settings::IniText ini(text);
    lines = ini.section(kSection).value_or(settings::SectionLines{});
    if (!files_.replaceFile(path_ + ".bak", text).ok()) return false;
  }
  std::map<int, std::vector<const Recorded*>> byNumber;
  for (const auto& r : recorded_) byNumber[r.number].push_back(&r);
  for (const auto& [number, group] : byNumber) {
    if (group.size() == 1) {
      lines.push_back(fmt("%d=%s=RX%x,%d", number, group[0]->name.c_str(), group[0]->rectangle, group[0]->clickType));
      continue;
    }
    lines.push_back(fmt("%d=%s", number, group[0]->name.c_str()));
    for (std::size_t i = 0; i < group.size(); ++i)
      lines.push_back(fmt("%d.%d=RX%x,%d", number, static_cast<int>(i + 1), group[i]->rectangle, group[i]->clickType));
  }
  settings::IniText ini(text);
  // A file without the section gets a "[Macros]" header prepended before replaceSection runs.
  if (!ini.section(kSection)) ini = settings::IniText("[Macros]\r\n" + text);
  ini.replaceSection(kSection, lines);
  if (!files_.replaceFile(path_, ini.text()).ok()) return false;
  // Recordings are cleared only after the file has been written.
  recorded_.clear();
  return true;
}

}  // namespace vexlor::input
