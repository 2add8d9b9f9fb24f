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
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(exported)
foreach(line IN LISTS lines)
  # "<address> <type> <name>"; the name is the last field.
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
    list(APPEND exported ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT exported)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} exports\n  ${exported}\nexpected\n  ${expected}")
endif()
message(STATUS "${LIBRARY}: exactly the seven entry points")
