// The repair pass run on the settings file at every start, before [General] is read.
#pragma once

#include <string>
#include <string_view>

namespace vexlor::settings {

/// Repairs the text of a hand-edited settings file:
///  - drops leading bytes with the top bit set (an encoding mark) and every zero byte;
///  - in a line starting with "[", every further "[" becomes "(" and the "]" after it ")"; such a
///    line with no printable character and no "]" is removed, one without "]" gets it after its
///    last printable character; a section line right after a key line gets a blank line before it;
///  - a line without "=" that holds a printable character becomes "!%d=" + line, counting 1, 2, ...;
///  - deletes the empty-profile sections "Profile.", "Axes.", "Keys.", "Buttons." and
///    "JoystickCalibration.".
/// Running it on its own output changes nothing.
std::string repairSettingsText(std::string_view text);

}  // namespace vexlor::settings
