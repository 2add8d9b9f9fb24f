# tavrel_exported_symbols(<nm> <library> <variable>): the sorted names that
# the dynamic symbol table of <library> defines, into <variable>. Included by
# the export checks (cmake -P scripts).
function(tavrel_exported_symbols nm library variable)
  execute_process(COMMAND ${nm} -D --defined-only ${library}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${nm} failed on ${library}")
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
  set(${variable} ${exported} PARENT_SCOPE)
endfunction()
