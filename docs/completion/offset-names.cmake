# Writes the offset catalog's names and aliases, one a line, for the shell completion to read.
#   cmake -DCATALOG=offsets.json -DOUTPUT=offset-names -P offset-names.cmake
file(STRINGS "${CATALOG}" lines)
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^    {\"name\": \"([^\"]+)\"")
    string(APPEND names "${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^    \"([^\"]+)\": \"")
    string(APPEND names "${CMAKE_MATCH_1}\n")
  endif()
endforeach()
file(WRITE "${OUTPUT}.new" "${names}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
