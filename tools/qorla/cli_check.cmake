# Runs the qorla command once and checks its standard output and exit code. OUT is the expected
# line up to a closing "|" (which keeps trailing blanks).
#   cmake -DQORLA=... -DARGS="a;b" -DOUT=...| -DRC=... [-DDIR=...] -P cli_check.cmake
if(NOT DIR)
  set(DIR ${CMAKE_CURRENT_BINARY_DIR})
endif()
string(REGEX REPLACE "\\|$" "" OUT "${OUT}")
execute_process(COMMAND ${QORLA} ${ARGS} WORKING_DIRECTORY ${DIR}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL RC OR NOT out STREQUAL "${OUT}\n")
  message(FATAL_ERROR "qorla ${ARGS}: exit ${rc}, output:\n${out}\nexpected exit ${RC}:\n${OUT}")
endif()
