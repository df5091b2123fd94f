// The functions a shared object exports, read from its dynamic symbol table without loading it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexlor::window {

/// The names of the defined global and weak symbols in the dynamic symbol table of a 64-bit
/// little-endian ELF image. Anything else (other formats, a truncated or inconsistent file)
/// gives an empty list: the file is bytes from the disk and is checked at every step.
std::vector<std::string> elfDynamicExports(std::string_view image);

/// True when every one of `names` is among the exports.
bool exportsAll(const std::vector<std::string>& exports, const std::vector<std::string_view>& names);

}  // namespace vexlor::window
