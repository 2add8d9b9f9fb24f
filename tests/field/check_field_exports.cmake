# Fails unless the dynamic symbol table of LIBRARY defines exactly the
# functions that HEADER declares with TAVREL_FIELD_API, and EXPORTS (the
# version script) lists exactly those.
#   cmake -DNM=<nm> -DLIBRARY=<library> -DHEADER=<header> -DEXPORTS=<map> -P ...
file(READ ${HEADER} header)
string(REGEX MATCHALL "TAVREL_FIELD_API[^(]*[ *](tavrelField[A-Za-z]*)\\(" declarations "${header}")
set(declared)
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE ".*[ *](tavrelField[A-Za-z]*)\\($" "\\1" name "${declaration}")
  list(APPEND declared ${name})
endforeach()
list(SORT declared)

file(READ ${EXPORTS} script)
string(REGEX MATCHALL "tavrelField[A-Za-z]*;" entries "${script}")
set(listed)
foreach(entry IN LISTS entries)
  string(REPLACE ";" "" name "${entry}")
  list(APPEND listed ${name})
endforeach()
list(SORT listed)

include(${CMAKE_CURRENT_LIST_DIR}/../exported_symbols.cmake)
tavrel_exported_symbols(${NM} ${LIBRARY} exported)

if(NOT declared)
  message(FATAL_ERROR "no TAVREL_FIELD_API declarations found in ${HEADER}")
endif()
if(NOT listed STREQUAL declared)
  message(FATAL_ERROR "${EXPORTS} lists\n  ${listed}\n${HEADER} declares\n  ${declared}")
endif()
if(NOT exported STREQUAL declared)
  message(FATAL_ERROR "${LIBRARY} exports\n  ${exported}\n${HEADER} declares\n  ${declared}")
endif()
list(LENGTH declared n)
message(STATUS "${LIBRARY}: exactly the ${n} functions of its header")
