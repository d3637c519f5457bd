# Checks that an empty program loads neither ICU nor RE2 (the dynamic loader's report of the
# libraries it opens), and that a script mapping case beyond ASCII does load ICU.
#   cmake -DQORLA=... -P startup_libs_check.cmake
function(loaded_libs out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_DEBUG=libs ${QORLA} ${ARGN}
                  OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "qorla ${ARGN}: exit ${rc}")
  endif()
  set(${out} "${err}" PARENT_SCOPE)
endfunction()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/empty.qo "")
loaded_libs(empty ${CMAKE_CURRENT_BINARY_DIR}/empty.qo)
foreach(lib libicuuc libre2)
  string(FIND "${empty}" "${lib}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "an empty program loads ${lib}")
  endif()
endforeach()
loaded_libs(upper -e "std:str:to_uppercase \"\\u{e9}\"")
string(FIND "${upper}" "libicuuc" at)
if(at EQUAL -1)
  message(FATAL_ERROR "upper-casing did not load ICU:\n${upper}")
endif()
