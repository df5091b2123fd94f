// Spelled numbers and phonetic-alphabet words turned into digits and letters, for texts read aloud.
#pragma once

#include <string>
#include <string_view>

namespace vexlor::window {

/// Number words ("zero" to "ninety-nine" as one word each, such as "Twentyone", plus "Niner",
/// "Hundred" as "00" and "Thousand" as "000") become digits, and blanks between two digits are
/// dropped: "Flight level three five zero" gives "Flight level 350". Any letter case.
std::string convertSpelledNumbers(std::string_view text);

/// Words of the phonetic alphabet ("Alpha" to "Zulu", also "X-ray" and "Exray") become their
/// capital letters. Any letter case; other words stay.
std::string convertPhonetics(std::string_view text);

}  // namespace vexlor::window
