# Runs the include check on the small tree in cmake/testing/layering/ and expects it to name each
# wrong include with its file and line, and to pass what is allowed.
#   CHECK  cmake/check_layering.cmake    WORK  a scratch folder
cmake_minimum_required(VERSION 3.25)
set(root ${CMAKE_CURRENT_LIST_DIR}/testing/layering)
set(map "low=low,low/testing=low_testing,high=high,toolkit=toolkit,inner=inner,inner/testing=inner_testing")
# The inner library's layers as zelvora_library's LAYERS declares them; top reaches low through mid.
include(${CMAKE_CURRENT_LIST_DIR}/zelvora.cmake)
zelvora_inner_layers(inner "low:;low/;mid:;mid.*;USES;low;top:;*;USES;mid" inner_layers inner_uses)
string(REPLACE ";" "," inner_layers "${inner_layers}")
string(REPLACE ";" "," inner_uses "${inner_uses}")
if(NOT inner_layers STREQUAL "low:low/,mid:mid.*,top:*" OR
   NOT inner_uses STREQUAL "low:,mid:low,top:mid:low")
  message(FATAL_ERROR "LAYERS read as '${inner_layers}', uses '${inner_uses}'")
endif()
set(inner_lib "")

# run(NAME SOURCES TESTS ALLOWED TEST_ALLOWED ONLY EXPECT...): EXPECT "" for a pass, else the
# lines the failure must hold. With inner_lib set, that library is checked with its inner layers.
function(run name sources tests allowed test_allowed only)
  set(layer ${name})
  set(inner_args "")
  if(inner_lib)
    set(layer ${inner_lib})
    set(inner_args -DINNER_DIR=${inner_lib} -DINNER=${inner_layers} -DINNER_USES=${inner_uses})
  endif()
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
    COMMAND ${CMAKE_COMMAND} -DLAYER=${layer} -DROOT=${root} -DMAP=${map} -DSOURCES=${src_list}
            -DALLOWED=${allowed} -DTESTS=${test_list} -DTEST_ALLOWED=${test_allowed} -DONLY=${only}
            ${inner_args} -DSTAMP=${WORK}/${name}.ok -P ${CHECK}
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

# Inside a library: each layer includes from itself and the layers below it, directly or through
# the ones it uses; tests sit in the layer of what they test; test support stands outside.
set(inner_lib inner)
run(inner_ok "inner/low/low.h;inner/mid.h;inner/top.h" "inner/top_test.cpp;inner/testing/rig.h"
    "inner" "inner,inner_testing,testkit" "")
# A lower layer including a higher one.
run(inner_upward "inner/low/upward.cpp" "" "inner" "inner,inner_testing,testkit" ""
    "inner/low/upward.cpp:4: #include \"inner/mid.h\" (mid, which low does not use)")
# A test including above the layer of the code it tests.
run(inner_test_upward "" "inner/mid_test.cpp" "inner" "inner,inner_testing,testkit" ""
    "inner/mid_test.cpp:4: #include \"inner/top.h\" (top, which mid does not use)")
# A file that no layer holds.
run(inner_stray "inner/stray/stray.h" "" "inner" "inner,inner_testing,testkit" ""
    "inner/stray/stray.h: in none of the layers")
