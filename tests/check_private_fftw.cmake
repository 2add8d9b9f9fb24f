# Fails unless LIBRARY carries FFTW privately: no fftw_ symbol in its dynamic
# symbol table, defined or undefined, and no shared FFTW among the libraries
# it needs, so that a host's FFTW and the library's share nothing.
#   cmake -DNM=<nm> -DOBJDUMP=<objdump> -DLIBRARY=<library> -P check_private_fftw.cmake
execute_process(COMMAND ${NM} -D ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} -D ${LIBRARY} failed")
endif()
string(REGEX MATCHALL "[^\n]*fftw[^\n]*" fftw "${symbols}")
if(fftw)
  message(FATAL_ERROR "${LIBRARY} exports or imports FFTW symbols:\n  ${fftw}")
endif()
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${LIBRARY} failed")
endif()
string(REGEX MATCHALL "NEEDED[^\n]*fftw[^\n]*" needed "${headers}")
if(needed)
  message(FATAL_ERROR "${LIBRARY} needs a shared FFTW:\n  ${needed}")
endif()
message(STATUS "${LIBRARY}: FFTW linked in privately")
