# Runs the qorla command once and checks its standard output and exit code. OUT is the expected
# line up to a closing "|" (which keeps trailing blanks). With LEN, output too long to spell out
# is checked by its length in bytes and by starting with OUT.
#   cmake -DQORLA=... -DARGS="a;b" -DOUT=...| -DRC=... [-DDIR=...] [-DLEN=n] -P cli_check.cmake
if(NOT DIR)
  set(DIR ${CMAKE_CURRENT_BINARY_DIR})
endif()
string(REGEX REPLACE "\\|$" "" OUT "${OUT}")
execute_process(COMMAND ${QORLA} ${ARGS} WORKING_DIRECTORY ${DIR}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(DEFINED LEN)
  string(LENGTH "${out}" n)
  string(FIND "${out}" "${OUT}" at)
  if(NOT rc EQUAL RC OR NOT n EQUAL LEN OR NOT at EQUAL 0)
    string(SUBSTRING "${out}" 0 200 head)
    message(FATAL_ERROR "qorla ${ARGS}: exit ${rc}, ${n} bytes starting:\n${head}\n"
                        "expected exit ${RC}, ${LEN} bytes starting:\n${OUT}")
  endif()
  return()
endif()
if(NOT rc EQUAL RC OR NOT out STREQUAL "${OUT}\n")
  message(FATAL_ERROR "qorla ${ARGS}: exit ${rc}, output:\n${out}\nexpected exit ${RC}:\n${OUT}")
endif()
