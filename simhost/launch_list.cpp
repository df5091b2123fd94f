// Reads the simulator's add-on launch list (DLL.XML).
#include "simhost/launch_list.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>

#include "platform/text.h"
#include "platform/text_scan.h"

namespace vexlor::simhost {
namespace {

// Compared without regard to case, so "TRUE" disables an entry; any other text, including an
// absent element's empty value, leaves it enabled.
bool isTrue(std::string_view text) { return platform::equalsIgnoreCase(text, "true"); }

// Element texts of the XML list may span lines: XML's own whitespace is trimmed.
std::string xmlText(const char* text) { return std::string(platform::trimAny(text, " \t\r\n")); }

}  // namespace

// A file that fails to load or parse sets only `error`, leaving `entries` empty; the description
// is pugixml's reason.
LaunchList readLaunchList(const std::string& file, const std::string& root) {
  LaunchList list;
  pugi::xml_document doc;
  auto parsed = doc.load_file(file.c_str());
  if (!parsed) {
    list.error = std::string("cannot read \"") + file + "\": " + parsed.description();
    return list;
  }
  auto document = doc.child("SimBase.Document");
  // Entries keep the file's order, and disabled ones are kept, so the caller decides what to skip.
  for (auto addon : document.children("Launch.Addon")) {
    LaunchEntry entry;
    entry.name = xmlText(addon.child_value("Name"));
    entry.disabled = isTrue(xmlText(addon.child_value("Disabled")));
    std::string path = xmlText(addon.child_value("Path"));
    std::replace(path.begin(), path.end(), '\\', '/');
    // Example: root "/sim" and path "Modules\X.dll" become "/sim/Modules/X.dll"; an absolute path
    // is kept, and an empty one stays empty.
    if (!path.empty() && path.front() != '/') path = root + (root.ends_with('/') ? "" : "/") + path;
    entry.path = path;
    list.entries.push_back(std::move(entry));
  }
  return list;
}

}  // namespace vexlor::simhost
