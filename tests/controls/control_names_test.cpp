// The published control names: users' files store the numbers and the controls list and the
// settings annotations show the names, so neither may change once published.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "sim/controls/control_names.h"

namespace vexlor::controls {
namespace {

struct Named {
  std::uint32_t control = 0;
  std::string kind;
  std::string name;
  auto key() const { return std::tie(control, kind, name); }
  bool operator<(const Named& other) const { return key() < other.key(); }
  bool operator==(const Named& other) const { return key() == other.key(); }
};

std::string kindName(NameCategory category) {
  switch (category) {
    case NameCategory::Custom: return "custom";
    case NameCategory::Added: return "added";
    case NameCategory::Offset: return "offset";
    case NameCategory::Simulator: return "simulator";
  }
  return "?";
}

std::string text(const Named& n) { return std::to_string(n.control) + "\t" + n.kind + "\t" + n.name; }

std::vector<Named> snapshot() {
  std::ifstream file(CONTROL_NAMES_SNAPSHOT);
  EXPECT_TRUE(file) << CONTROL_NAMES_SNAPSHOT;
  std::vector<Named> rows;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto first = line.find('\t');
    const auto second = line.find('\t', first + 1);
    EXPECT_NE(second, std::string::npos) << line;
    if (second == std::string::npos) continue;
    rows.push_back({static_cast<std::uint32_t>(std::stoul(line.substr(0, first))),
                    line.substr(first + 1, second - first - 1), line.substr(second + 1)});
  }
  return rows;
}

// Every published number keeps its name and every name its number: a line that no longer
// matches, a number given twice or a name lost shows as a difference. A new control needs its
// line added to the snapshot.
TEST(ControlNames, TableMatchesThePublishedSnapshot) {
  std::vector<Named> published = snapshot();
  std::vector<Named> table;
  for (const NameEntry& e : moduleNameTable()) table.push_back({e.control, kindName(e.category), std::string(e.name)});
  std::sort(published.begin(), published.end());
  std::sort(table.begin(), table.end());
  std::vector<Named> gone, unpublished;
  std::set_difference(published.begin(), published.end(), table.begin(), table.end(), std::back_inserter(gone));
  std::set_difference(table.begin(), table.end(), published.begin(), published.end(), std::back_inserter(unpublished));
  for (const Named& n : gone) ADD_FAILURE() << "published name changed or gone: " << text(n);
  for (const Named& n : unpublished) ADD_FAILURE() << "not in the snapshot (add it when new): " << text(n);
  EXPECT_EQ(std::adjacent_find(table.begin(), table.end()), table.end()) << "a name listed twice";

  // The lookups by number find each published name.
  for (const Named& n : published) {
    if (n.kind == "added") {
      EXPECT_EQ(addedControlName(n.control), n.name) << text(n);
    } else if (n.kind == "offset") {
      EXPECT_EQ(offsetControlName(n.control), n.name) << text(n);
    }
  }
  // No two added controls share a number.
  std::vector<std::uint32_t> added;
  for (const Named& n : table)
    if (n.kind == "added") added.push_back(n.control);
  EXPECT_EQ(std::adjacent_find(added.begin(), added.end()), added.end()) << "an added control's number given twice";
}

}  // namespace
}  // namespace vexlor::controls
