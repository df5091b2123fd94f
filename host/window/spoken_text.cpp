// Spelled numbers and phonetic-alphabet words turned into digits and letters, for texts read aloud.
#include "host/window/spoken_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <optional>
#include <utility>

#include "platform/text.h"

namespace vexlor::window {
namespace {

// Each word's index is its value, so numberWord turns a match straight into digits, and
// joinTensAndUnits treats entries 1 to 9 as the units that may follow a tens word.
constexpr std::array<std::string_view, 20> kUnits = {
    "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
    "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// Entry t stands for 20 + 10 * t; for example, "forty" at index 2 gives 40.
constexpr std::array<std::string_view, 8> kTens = {"twenty", "thirty", "forty", "fifty",
                                                   "sixty", "seventy", "eighty", "ninety"};
constexpr std::array<std::pair<std::string_view, char>, 28> kPhonetic = {{
    {"alpha", 'A'},   {"alfa", 'A'},   {"bravo", 'B'},   {"charlie", 'C'}, {"delta", 'D'},   {"echo", 'E'},
    {"foxtrot", 'F'}, {"golf", 'G'},   {"hotel", 'H'},   {"india", 'I'},   {"juliet", 'J'},  {"juliett", 'J'},
    {"kilo", 'K'},    {"lima", 'L'},   {"mike", 'M'},    {"november", 'N'}, {"oscar", 'O'},  {"papa", 'P'},
    {"quebec", 'Q'},  {"romeo", 'R'},  {"sierra", 'S'},  {"tango", 'T'},   {"uniform", 'U'}, {"victor", 'V'},
    {"whiskey", 'W'}, {"x-ray", 'X'},  {"exray", 'X'},   {"yankee", 'Y'},
}};

// Units are checked before tens. A tens match then needs the rest of the word to be empty or a
// unit from one to nine, so "ninety-nine" becomes prefix "ninety", rest "-nine", then "nine",
// giving 20 + 70 + 9 = 99.
std::optional<std::string> numberWord(std::string_view word) {
  const std::string w = platform::toLowerAscii(word);
  if (w == "niner") return "9";
  if (w == "hundred") return "00";
  if (w == "thousand") return "000";
  for (std::size_t i = 0; i < kUnits.size(); ++i)
    if (w == kUnits[i]) return std::to_string(i);
  for (std::size_t t = 0; t < kTens.size(); ++t) {
    // Only a prefix match is needed here, so "fortytwo" gets this far with "two" left over and
    // becomes 42.
    if (!std::string_view(w).starts_with(kTens[t])) continue;
    std::string_view rest = std::string_view(w).substr(kTens[t].size());
    if (rest.empty()) return std::to_string(20 + 10 * t);
    // At most one hyphen is dropped; "forty--two" leaves "-two", matches no unit and the word
    // stays as it is.
    if (rest.front() == '-') rest.remove_prefix(1);
    for (std::size_t u = 1; u <= 9; ++u)
      if (rest == kUnits[u]) return std::to_string(20 + 10 * t + u);
  }
  return std::nullopt;
}

// Words are compared whole and in lower case, so "Alphabet" or "Alpha's" stay unchanged.
std::optional<std::string> phoneticWord(std::string_view word) {
  const std::string w = platform::toLowerAscii(word);
  if (w == "zulu") return "Z";
  for (const auto& [name, letter] : kPhonetic)
    if (w == name) return std::string(1, letter);
  return std::nullopt;
}

// Hyphens count as letters, which keeps "x-ray" and "twenty-one" as single words.
bool isWordChar(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '-'; }

/// Replaces each word (letters and hyphens) for which `convert` gives a result.
std::string replaceWords(std::string_view text, const std::function<std::optional<std::string>(std::string_view)>& convert) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (!isWordChar(text[i])) {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && isWordChar(text[end])) ++end;
    const std::string_view word = text.substr(i, end - i);
    // convert gets the word in its original case; unmatched words are copied back unchanged.
    if (auto replaced = convert(word)) out += *replaced;
    else out += word;
    i = end;
  }
  return out;
}


/// "ninety nine" as two words: the tens take the unit, as one word would.
std::string joinTensAndUnits(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!isWordChar(text[i])) {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && isWordChar(text[end])) ++end;
    const std::string word = platform::toLowerAscii(text.substr(i, end - i));
    const bool tens = std::find(kTens.begin(), kTens.end(), word) != kTens.end();
    std::size_t next = end;
    while (next < text.size() && text[next] == ' ') ++next;
    std::size_t nextEnd = next;
    while (nextEnd < text.size() && isWordChar(text[nextEnd])) ++nextEnd;
    const std::string unit = platform::toLowerAscii(text.substr(next, nextEnd - next));
    // At least one blank is required, and the unit must be one to nine; "zero" and the teens are
    // never joined.
    const bool unitFollows = tens && next > end &&
                             std::find(kUnits.begin() + 1, kUnits.begin() + 10, unit) != kUnits.begin() + 10;
    // The tens word keeps its case and the lowercased unit is appended directly, so "Ninety Nine"
    // becomes "Ninetynine" and numberWord later reads it as 99.
    out += text.substr(i, end - i);
    if (unitFollows) {
      out += unit;
      i = nextEnd;
    } else {
      i = end;
    }
  }
  return out;
}

}  // namespace

std::string convertSpelledNumbers(std::string_view text) {
  // Joining comes first, otherwise "ninety nine" would turn into "90 9" and the blank collapse
  // would give "909".
  const std::string words = replaceWords(joinTensAndUnits(text), numberWord);
  std::string out;
  out.reserve(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    // A run of blanks after a digit is dropped only when a digit follows it: "3 5 0" becomes
    // "350", but "3 ft" keeps its blank.
    if (words[i] == ' ' && !out.empty() && std::isdigit(static_cast<unsigned char>(out.back()))) {
      std::size_t next = i;
      while (next < words.size() && words[next] == ' ') ++next;
      if (next < words.size() && std::isdigit(static_cast<unsigned char>(words[next]))) {
        // The loop's ++i then lands on that next digit.
        i = next - 1;
        continue;
      }
    }
    out.push_back(words[i]);
  }
  return out;
}


// No blanks are collapsed here, so "Alpha Bravo" gives "A B".
std::string convertPhonetics(std::string_view text) { return replaceWords(text, phoneticWord); }

}  // namespace vexlor::window
