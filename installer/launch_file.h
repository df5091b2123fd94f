// The simulator's launch list (DLL.XML) and its SimConnect.XML, as the installer writes them.
#pragma once

#include <string>
#include <string_view>

namespace vexlor::installer {

/// The 232-byte header of a new or rewritten launch list.
extern const std::string_view kDllXmlHeader;
/// Its closing line.
extern const std::string_view kDllXmlClosing;

/// The module's launch entry for an installation folder (XML-escaped in the `Path`).
std::string moduleBlock(std::string_view installFolder);

/// A new launch list: the header, the module's entry and the closing line.
std::string newDllXml(std::string_view installFolder);

struct DllXmlRewrite {
  bool corrupt = false;     ///< a last entry without its close tag and without the closing line
  bool hadEntry = false;    ///< the old text named the module ("Modules\VEXLOR5", either spelling)
  std::string text;         ///< the new text (empty when corrupt)
};

/// Rewrites a non-empty launch list: every other entry kept in order (an entry missing its close
/// tag gets one), the module's old entries dropped, then the module's entry, then the first
/// "FSCopilot.dll" entry and the first "as_btstrp.dll" or "as_connect_64.dll" entry, which must
/// load after it. Text outside the entries is not carried over.
DllXmlRewrite rewriteDllXml(std::string_view old, std::string_view installFolder);

/// SimConnect.XML with a local connection section added before the root's closing tag (at the
/// end when there is none); nullopt-like empty result when it already has one ("<Scope>local" in
/// either case of the first letter).
struct SimConnectRewrite {
  bool alreadyLocal = false;
  std::string text;
};
SimConnectRewrite addLocalScope(std::string_view old);

/// `text` with &, <, >, " and ' written as XML entities.
std::string xmlEscape(std::string_view text);

}  // namespace vexlor::installer
