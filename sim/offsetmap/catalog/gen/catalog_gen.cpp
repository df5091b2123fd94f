// Build-time generator of the offset catalog files from the module's row table.
//   vexlor_catalog_gen <offsets.md> <offsets.json> <offsets.h> <offsets.py>
// Writes each file only when its text changed, so dependants do not rebuild needlessly.
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "sim/offsetmap/catalog/catalog_writers.h"

namespace {

using Writer = std::function<void(std::ostream&, std::span<const vexlor::catalog::CatalogEntry>)>;

bool writeIfChanged(const std::string& path, const Writer& writer) {
  std::ostringstream text;
  writer(text, vexlor::catalog::moduleCatalog());
  std::ifstream old(path, std::ios::binary);
  if (old) {
    std::ostringstream current;
    current << old.rdbuf();
    if (current.str() == text.str()) return true;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text.str();
  out.close();
  if (!out) {
    std::cerr << "vexlor_catalog_gen: cannot write " << path << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: vexlor_catalog_gen <offsets.md> <offsets.json> <offsets.h> <offsets.py>\n";
    return 2;
  }
  namespace c = vexlor::catalog;
  const bool ok = writeIfChanged(argv[1], c::writeMarkdown) && writeIfChanged(argv[2], c::writeJson) &&
                  writeIfChanged(argv[3], c::writeCHeader) && writeIfChanged(argv[4], c::writePython);
  return ok ? 0 : 1;
}
