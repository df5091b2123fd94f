// The launch list and SimConnect.XML as the installer writes them; every launch list it writes is
// read back by simhost's own launch-list reader.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "installer/launch_file.h"
#include "simhost/launch_list.h"

namespace vexlor::installer {
namespace {

namespace fs = std::filesystem;

// The exact header the installer writes, with CRLF line ends; the golden test also checks its
// length (232) and that it equals kDllXmlHeader.
const std::string kHeader =
    "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n\r\n<SimBase.Document Type=\"Launch\" version=\"1,0\">\r\n"
    "  <Descr>Launch</Descr>\r\n  <Filename>dll.xml</Filename>\r\n  <Disabled>False</Disabled>\r\n"
    "  <Launch.ManualLoad>False</Launch.ManualLoad>\r\n";
const std::string kClosing = "</SimBase.Document>\r\n";

// The entry the installer adds for a simulator at `folder`, indented as written, with the module
// path under that folder's Modules folder.
std::string block(const std::string& folder) {
  return "  <Launch.Addon>\r\n    <Name>VEXLOR 5</Name>\r\n    <Disabled>False</Disabled>\r\n    <Path>" + folder +
         "/Modules/VEXLOR5.so</Path>\r\n   </Launch.Addon>\r\n";
}

// A foreign entry as found in an old file, without leading indent. With `closed` false the close
// tag is left off, to mimic a broken entry.
std::string entry(const std::string& name, const std::string& path, bool closed = true) {
  return "<Launch.Addon>\r\n    <Name>" + name + "</Name>\r\n    <Path>" + path + "</Path>\r\n" +
         (closed ? "  </Launch.Addon>" : "");
}

// The names simhost reads from `text`, in order.
std::vector<std::string> readBack(const std::string& text, std::vector<std::string>* paths = nullptr) {
  // The reader takes a file path, so the text goes into a fresh temporary folder, which is removed
  // right after reading.
  char pattern[] = "/tmp/vexlor-dllxml-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  std::ofstream(dir + "/DLL.XML", std::ios::binary) << text;
  const simhost::LaunchList list = simhost::readLaunchList(dir + "/DLL.XML", "/sim");
  fs::remove_all(dir);
  // Any reader error fails the calling test, even though names are still returned.
  EXPECT_TRUE(list.error.empty()) << list.error;
  std::vector<std::string> names;
  for (const auto& e : list.entries) {
    names.push_back(e.name);
    if (paths) paths->push_back(e.path);
  }
  return names;
}

TEST(LaunchFile, GoldenRewritesReadBackBySimhost) {
  const std::string folder = "/opt/sim";
  struct Case {
    const char* what;
    std::string old;
    std::string expected;
    std::vector<std::string> names;
  };
  const std::string other = entry("Other", "Modules\\other.dll");
  const std::string copilot = entry("Copilot", "FSCopilot.dll");
  const std::string connect = entry("AS", "as_connect_64.dll");
  // The cases show the rewrite dropping the prolog, comments and every earlier entry of ours,
  // whatever its name or path spelling. Other entries are kept and re-indented by two spaces, ours
  // is placed after them but before loader entries, and an entry left open is closed.
  const Case cases[] = {
      {"new file", "", kHeader + block(folder) + kClosing, {"VEXLOR 5"}},
      {"two old entries, both spellings",
       "<?xml?>\r\n<SimBase.Document>\r\n" + entry("V1", "Modules\\VEXLOR5.dll") + "\r\n" + other + "\r\n" +
           entry("V2", "C:\\P3D\\modules\\VEXLOR5.dll") + "\r\n<!-- gone -->\r\n</SimBase.Document>\r\n",
       kHeader + "  " + other + "\r\n" + block(folder) + kClosing, {"Other", "VEXLOR 5"}},
      {"loaders come after the module",
       "<SimBase.Document>\r\n" + copilot + connect + other + "</SimBase.Document>",
       kHeader + "  " + other + "\r\n" + block(folder) + "  " + copilot + "\r\n  " + connect + "\r\n" + kClosing,
       {"Other", "VEXLOR 5", "Copilot", "AS"}},
      {"an entry without its close tag gets one",
       "<SimBase.Document>\r\n" + entry("Open", "a.dll", false) + other + "\r\n</SimBase.Document>",
       kHeader + "  " + entry("Open", "a.dll", false) + "</Launch.Addon>\r\n  " + other + "\r\n" + block(folder) +
           kClosing,
       {"Open", "Other", "VEXLOR 5"}},
      {"a Linux entry of ours is replaced too",
       "<SimBase.Document>" + entry("VEXLOR5", "Modules/VEXLOR5.so") + "</SimBase.Document>",
       kHeader + block(folder) + kClosing, {"VEXLOR 5"}},
  };
  for (const Case& c : cases) {
    // An empty old text stands for no launch list, which is written fresh by newDllXml.
    const std::string text = c.old.empty() ? newDllXml(folder) : rewriteDllXml(c.old, folder).text;
    EXPECT_EQ(text, c.expected) << c.what;
    std::vector<std::string> paths;
    EXPECT_EQ(readBack(text, &paths), c.names) << c.what;
    // Whatever the input, exactly one entry must point at the installed module.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/opt/sim/Modules/VEXLOR5.so"), 1) << c.what;
  }
  EXPECT_EQ(kHeader.size(), 232u);
  EXPECT_EQ(kDllXmlHeader, kHeader);
}

TEST(LaunchFile, CorruptAndEscapedPaths) {
  // An entry left open with no document close after it is not repaired: the rewrite flags the text
  // corrupt and returns none. This differs from the golden case, where the open entry is followed
  // by another.
  const DllXmlRewrite corrupt = rewriteDllXml("<SimBase.Document>" + entry("Open", "a.dll", false), "/x");
  EXPECT_TRUE(corrupt.corrupt);
  EXPECT_TRUE(corrupt.text.empty());

  // A folder name with XML's special characters stays that folder when read back.
  const std::string folder = "/home/a&b/<sim> \"x\"";
  const std::string text = newDllXml(folder);
  // Each of &, <, > and " is written as its entity, so the reader recovers the folder unchanged.
  EXPECT_NE(text.find("<Path>/home/a&amp;b/&lt;sim&gt; &quot;x&quot;/Modules/VEXLOR5.so</Path>"), std::string::npos);
  std::vector<std::string> paths;
  EXPECT_EQ(readBack(text, &paths), std::vector<std::string>{"VEXLOR 5"});
  EXPECT_EQ(paths, std::vector<std::string>{folder + "/Modules/VEXLOR5.so"});
  // A folder cannot close the element and add one of its own.
  EXPECT_EQ(readBack(newDllXml("/a</Path></Launch.Addon><Launch.Addon><Path>/evil")).size(), 1u);
}

TEST(LaunchFile, SimConnectLocalSection) {
  const std::string section =
      "\r\n<SimConnect.Comm>\r\n<Disabled>False</Disabled>\r\n<Protocol>Auto</Protocol>\r\n<Scope>local</Scope>\r\n"
      "</SimConnect.Comm>\r\n</SimBase.Document>\r\n";
  // A local scope is recognised in any letter case, even in text without a document element.
  EXPECT_TRUE(addLocalScope("<SimBase.Document><Scope>Local</Scope></SimBase.Document>").alreadyLocal);
  EXPECT_TRUE(addLocalScope("<Scope>local</Scope>").alreadyLocal);
  // With no closing tag present, the section is appended together with a closing tag of its own.
  EXPECT_EQ(addLocalScope("<SimBase.Document>\r\n<A/>").text, "<SimBase.Document>\r\n<A/>" + section);
  // Anything after the closing tag is dropped, and the section goes just before that tag.
  EXPECT_EQ(addLocalScope("<SimBase.Document>\r\n<A/>\r\n</SimBase.Document>\r\ntrailing").text,
            "<SimBase.Document>\r\n<A/>\r\n" + section);
}

}  // namespace
}  // namespace vexlor::installer
