# Runs the include check on the small tree in cmake/testing/layering/ and expects it to name each
# wrong include with its file and line, and to pass what is allowed.
#   CHECK  cmake/check_layering.cmake    WORK  a scratch folder
cmake_minimum_required(VERSION 3.25)
set(root ${CMAKE_CURRENT_LIST_DIR}/testing/layering)
set(map "low=low,low/testing=low_testing,high=high,toolkit=toolkit")

# run(NAME SOURCES TESTS ALLOWED TEST_ALLOWED ONLY EXPECT...): EXPECT "" for a pass, else the
# lines the failure must hold.
function(run name sources tests allowed test_allowed only)
  set(src_list ${WORK}/${name}.src)
  set(test_list ${WORK}/${name}.tests)
  set(files "")
  foreach(f ${sources})
    string(APPEND files "${root}/${f}\n")
  endforeach()
  file(WRITE ${src_list} "${files}")
  set(files "")
  foreach(f ${tests})
    string(APPEND files "${root}/${f}\n")
  endforeach()
  file(WRITE ${test_list} "${files}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DLAYER=${name} -DROOT=${root} -DMAP=${map} -DSOURCES=${src_list}
            -DALLOWED=${allowed} -DTESTS=${test_list} -DTEST_ALLOWED=${test_allowed} -DONLY=${only}
            -DSTAMP=${WORK}/${name}.ok -P ${CHECK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(ARGN STREQUAL "")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${name}: expected to pass, failed:\n${err}")
    endif()
    return()
  endif()
  if(rc EQUAL 0)
    message(FATAL_ERROR "${name}: expected to fail, passed")
  endif()
  foreach(want ${ARGN})
    string(FIND "${err}" "${want}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${name}: the failure does not name '${want}':\n${err}")
    endif()
  endforeach()
endfunction()

# The allowed cases pass.
run(high_ok "high/high.h" "high/high_test.cpp" "high,low" "high,low,high_testing,low_testing,testkit" "")
run(toolkit_ok "high/interface.h" "" "toolkit" "toolkit" "")
# A library including the one above it.
run(upward "low/low.h;low/upward.cpp" "" "low" "low,low_testing,testkit" ""
    "low/upward.cpp:4: #include \"high/high.h\" (high)")
# A test including a library above its own (high is linked by the test, but above low).
run(test_upward "low/low.h" "low/upward_test.cpp" "low" "low,low_testing,testkit" ""
    "low/upward_test.cpp:2: #include \"high/high.h\" (high)")
# The toolkit reaching past the one header it may see.
run(narrowed "toolkit/view.cpp" "" "toolkit" "toolkit" "high=high/interface.h"
    "toolkit/view.cpp:4: #include \"high/high.h\" (high beyond high/interface.h)")
# Production code including test support.
run(support "high/high_test.cpp" "" "high,low" "high,low" ""
    "high/high_test.cpp:3: #include \"low/testing/fake.h\" (low_testing)")
