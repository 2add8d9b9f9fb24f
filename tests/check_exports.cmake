# Fails unless the dynamic symbol table of LIBRARY defines exactly the seven
# entry points of the C interface and nothing else.
#   cmake -DNM=<nm> -DLIBRARY=<shared library> -P check_exports.cmake
set(expected
  tavrelClose
  tavrelGetFarField
  tavrelGetFarFieldLinearPolarizationBiSection
  tavrelGetFarFieldParameters
  tavrelOpen
  tavrelSetNearField
  tavrelSetSessionInfo
)
include(${CMAKE_CURRENT_LIST_DIR}/exported_symbols.cmake)
tavrel_exported_symbols(${NM} ${LIBRARY} exported)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} exports\n  ${exported}\nexpected\n  ${expected}")
endif()
message(STATUS "${LIBRARY}: exactly the seven entry points")
