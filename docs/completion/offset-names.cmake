# Writes the offset catalog's names and aliases, one a line, for the shell completion to read.
#   cmake -DCATALOG=offsets.json -DOUTPUT=offset-names -P offset-names.cmake
# Matched in the text as a whole: as a CMake list, the JSON's brackets would join its lines.
file(READ "${CATALOG}" text)
string(REGEX MATCHALL "{\"name\": \"[^\"]+\"" entries "${text}")
string(REGEX MATCHALL "\n    \"[^\"]+\": \"" aliases "${text}")
set(names "")
foreach(item IN LISTS entries aliases)
  string(REGEX REPLACE "^[^\"]*\"(name\": \")?([^\"]+)\".*$" "\\2" name "${item}")
  string(APPEND names "${name}\n")
endforeach()
file(WRITE "${OUTPUT}.new" "${names}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
