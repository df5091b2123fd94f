// Reads the simulator's add-on launch list (DLL.XML).
#include "simhost/launch_list.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>

#include "platform/text.h"

namespace vexlor::simhost {
namespace {

bool isTrue(std::string_view text) { return platform::equalsIgnoreCase(text, "true"); }

std::string trim(std::string text) {
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
  text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
  return text;
}

}  // namespace

LaunchList readLaunchList(const std::string& file, const std::string& root) {
  LaunchList list;
  pugi::xml_document doc;
  auto parsed = doc.load_file(file.c_str());
  if (!parsed) {
    list.error = std::string("cannot read \"") + file + "\": " + parsed.description();
    return list;
  }
  auto document = doc.child("SimBase.Document");
  for (auto addon : document.children("Launch.Addon")) {
    LaunchEntry entry;
    entry.name = trim(addon.child_value("Name"));
    entry.disabled = isTrue(trim(addon.child_value("Disabled")));
    std::string path = trim(addon.child_value("Path"));
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!path.empty() && path.front() != '/') path = root + (root.ends_with('/') ? "" : "/") + path;
    entry.path = path;
    list.entries.push_back(std::move(entry));
  }
  return list;
}

}  // namespace vexlor::simhost
