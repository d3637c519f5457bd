# zelvora_library(NAME [DEPS lib...] [TEST_DEPS lib...] [DEP_HEADERS lib header... ...]
#                 [LAYERS layer: glob... [USES layer...] ...])
#
# One folder, one target. Builds the folder's sources (every .cpp below it except tests,
# benchmarks, fuzz targets, its `testing/` folder and subfolders that are libraries of their own,
# i.e. have a CMakeLists.txt) into one static library; includes are written from the project root
# ("common/json.h"). Every *_test.cpp next to the code becomes part of NAME_tests; *_mt_test.cpp
# (tests with real threads) also go to NAME_mt_tests, which the ThreadSanitizer run builds alone.
#
# A fuzz target FOO_fuzz.cpp defines LLVMFuzzerTestOneInput over NAME's code; its seeds are the
# files in fuzz_corpus/FOO/ beside it (and fuzz_corpus/FOO.dict its libFuzzer dictionary, if
# there is one). Every build replays the seeds in a test (NAME_FOO_fuzz_tests, which also holds
# FOO_fuzz_test.cpp, tests of the entry point itself); with ZELVORA_FUZZ (the clang-fuzz preset)
# NAME_FOO_fuzz is the libFuzzer binary, which scripts/fuzz.sh runs. (NAME_fuzz where NAME ends
# in FOO.)
#
# A `testing/` folder holds the library's test support (fakes, fixtures): it becomes NAME_testing,
# which the library's own tests link and other tests may name in TEST_DEPS. Nothing of it is
# linked into what ships, and nothing is installed but the plug-ins and the tools.
#
# DEPS are also the layering: a source of NAME may include headers only from NAME's own folder and
# from the folders of the libraries it depends on, directly or through them. Its tests, fuzz
# targets and `testing/` folder may also include from its TEST_DEPS that do not depend on NAME
# (and their dependencies), from the `testing/` folders of all these and from testkit/; a TEST_DEPS
# entry above NAME is linked but gives no right to include it. DEP_HEADERS
# narrows a dependency to the headers named after it (and a library reached only through it is not
# reached at all), for a library that may see another only through its interfaces. The build
# checks this (zelvora_check_layering, at the end of the top-level CMakeLists.txt), so a wrong
# include fails the build.
#
# LAYERS holds the folder's own files to a one-way order inside the library: each "layer:" names
# its files by globs from the folder ("dsp/" a whole subfolder, "monitor.*", "*" the files beside
# the CMakeLists.txt not taken by an earlier layer) and after USES the lower layers it may include
# from, with what those use. Lowest first: USES names only layers declared before it. A file is in
# the first layer that matches it, its tests and fuzz targets where the file they test is, and
# every file must be in one. The `testing/` folder stands outside the layers and every test
# may include it.
function(zelvora_library NAME)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;DEP_HEADERS;LAYERS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  zelvora_own_files(${dir} "*.cpp" all_src)
  set(lib_src "")
  set(test_src "")
  set(mt_test_src "")
  set(fuzz_src "")
  set(checked_test_src "")
  foreach(f ${all_src})
    if(f MATCHES "_(test|fuzz)\\.cpp$")
      list(APPEND checked_test_src ${f})
    endif()
    if(f MATCHES "_mt_test\\.cpp$")
      list(APPEND mt_test_src ${f})
    elseif(f MATCHES "_fuzz(_test)?\\.cpp$")
      if(f MATCHES "_fuzz\\.cpp$")
        list(APPEND fuzz_src ${f})
      endif()
    elseif(f MATCHES "_test\\.cpp$")
      list(APPEND test_src ${f})
    elseif(f MATCHES "_bench\\.cpp$")
    else()
      list(APPEND lib_src ${f})
    endif()
  endforeach()
  if(lib_src)
    add_library(${NAME} STATIC ${lib_src})
    target_include_directories(${NAME} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${NAME} PUBLIC ${ARG_DEPS})
  else()
    add_library(${NAME} INTERFACE)
    target_include_directories(${NAME} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${NAME} INTERFACE ${ARG_DEPS})
  endif()
  file(GLOB_RECURSE testing_files CONFIGURE_DEPENDS ${dir}/testing/*.cpp ${dir}/testing/*.h)
  zelvora_register_layer(${NAME} ${dir} DEPS ${ARG_DEPS} SOURCES ${lib_src}
                         TESTS ${checked_test_src} ${testing_files} TEST_DEPS ${ARG_TEST_DEPS}
                         DEP_HEADERS ${ARG_DEP_HEADERS} LAYERS ${ARG_LAYERS})

  if(NOT ZELVORA_TESTS)
    return()
  endif()
  set(test_deps ${ARG_TEST_DEPS})
  if(IS_DIRECTORY ${dir}/testing)
    file(GLOB_RECURSE testing_src CONFIGURE_DEPENDS ${dir}/testing/*.cpp)
    if(testing_src)
      add_library(${NAME}_testing STATIC ${testing_src})
      target_link_libraries(${NAME}_testing PUBLIC ${NAME} ${ARG_TEST_DEPS} testkit)
    else()
      add_library(${NAME}_testing INTERFACE)
      target_link_libraries(${NAME}_testing INTERFACE ${NAME} ${ARG_TEST_DEPS} testkit)
    endif()
    list(APPEND test_deps ${NAME}_testing)
  endif()
  if(ZELVORA_MT_TESTS_ONLY)
    zelvora_test_target(${NAME} ${NAME}_mt_tests "${mt_test_src}" "${test_deps}")
  else()
    zelvora_test_target(${NAME} ${NAME}_tests "${test_src};${mt_test_src}" "${test_deps}")
    foreach(f ${fuzz_src})
      zelvora_fuzz_target(${NAME} ${f} "${test_deps}")
    endforeach()
  endif()
endfunction()

# One fuzz target of library LIB (see zelvora_library): the seed replay test in every build, and
# the libFuzzer binary where ZELVORA_FUZZ is on.
function(zelvora_fuzz_target LIB SRC TEST_DEPS)
  get_filename_component(dir ${SRC} DIRECTORY)
  get_filename_component(stem ${SRC} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${stem})
  set(corpus ${dir}/fuzz_corpus/${name})
  set(dict ${dir}/fuzz_corpus/${name}.dict)
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "${SRC}: the fuzz target has no seeds in ${corpus}")
  endif()
  if(NOT EXISTS ${dict})
    set(dict "")
  endif()
  # qorla_parser's parser_fuzz.cpp is qorla_parser_fuzz, zelvdsp's wav_reader_fuzz.cpp
  # zelvdsp_wav_reader_fuzz.
  if(LIB STREQUAL name OR LIB MATCHES "_${name}$")
    set(fuzz ${LIB}_fuzz)
  else()
    set(fuzz ${LIB}_${name}_fuzz)
  endif()

  set(test_src ${SRC} ${CMAKE_SOURCE_DIR}/testkit/fuzz_replay.cpp)
  if(EXISTS ${dir}/${stem}_test.cpp)
    list(APPEND test_src ${dir}/${stem}_test.cpp)
  endif()
  # Every target's replay test has the same name: ctest shows them as FUZZ.FuzzCorpus....
  zelvora_test_target(${LIB} ${fuzz}_tests "${test_src}" "${TEST_DEPS}" ${fuzz})
  target_compile_definitions(${fuzz}_tests PRIVATE ZELVORA_FUZZ_CORPUS="${corpus}"
                             ZELVORA_FUZZ_DICT="${dict}")

  if(ZELVORA_FUZZ)
    add_executable(${fuzz} ${SRC})
    target_link_libraries(${fuzz} PRIVATE ${LIB})
    target_link_options(${fuzz} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY ZELVORA_FUZZ_TARGETS
                 "$<TARGET_FILE:${fuzz}>|${corpus}|${dict}")
  endif()
endfunction()

# The list scripts/fuzz.sh runs: one line per libFuzzer binary, "binary|corpus|dictionary".
function(zelvora_write_fuzz_list)
  get_property(targets GLOBAL PROPERTY ZELVORA_FUZZ_TARGETS)
  string(REPLACE ";" "\n" lines "${targets}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz_targets.txt CONTENT "${lines}\n")
endfunction()

# The files matching PATTERN below DIR that belong to DIR's own library: not under `testing/`,
# nor under a subfolder with a CMakeLists.txt of its own.
function(zelvora_own_files DIR PATTERN OUT)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${DIR}/${PATTERN})
  file(GLOB_RECURSE sub_lists ${DIR}/*/CMakeLists.txt)
  set(excluded ${DIR}/testing)
  foreach(l ${sub_lists})
    get_filename_component(d ${l} DIRECTORY)
    list(APPEND excluded ${d})
  endforeach()
  set(own "")
  foreach(f ${found})
    set(keep TRUE)
    foreach(d ${excluded})
      string(FIND "${f}" "${d}/" at)
      if(at EQUAL 0)
        set(keep FALSE)
        break()
      endif()
    endforeach()
    if(keep)
      list(APPEND own ${f})
    endif()
  endforeach()
  set(${OUT} ${own} PARENT_SCOPE)
endfunction()

# zelvora_register_layer(NAME DIR [DEPS lib...] [SOURCES file...] [TESTS file...]
#                        [TEST_DEPS lib...] [DEP_HEADERS lib header... ...]
#                        [LAYERS layer: glob... [USES layer...] ...] [TESTS_ONLY])
# Records a target's folder, direct dependencies, checked sources and tests (with its `testing/`
# folder) and what its tests link for the layering check (see zelvora_library). Tools' libraries register themselves too, so that nothing that
# ships reaches test support. TESTS_ONLY registers tests that belong to no one library (DIR then
# names no library's folder).
function(zelvora_register_layer NAME DIR)
  cmake_parse_arguments(ARG "TESTS_ONLY" "" "DEPS;SOURCES;TESTS;TEST_DEPS;DEP_HEADERS;LAYERS"
                        ${ARGN})
  set(headers "")
  if(NOT ARG_TESTS_ONLY)
    zelvora_own_files(${DIR} "*.h" headers)
  endif()
  # "lib header header lib header" -> "lib=header;lib=header;lib=header"
  set(dep_headers "")
  set(dep "")
  foreach(item ${ARG_DEP_HEADERS})
    if(item MATCHES "\\.h$")
      if(dep STREQUAL "")
        message(FATAL_ERROR "${NAME}: DEP_HEADERS names ${item} before its library")
      endif()
      list(APPEND dep_headers "${dep}=${item}")
    else()
      set(dep ${item})
    endif()
  endforeach()
  zelvora_inner_layers(${NAME} "${ARG_LAYERS}" inner inner_uses)
  set_property(GLOBAL PROPERTY ZELVORA_LAYER_INNER_${NAME} "${inner}")
  set_property(GLOBAL PROPERTY ZELVORA_LAYER_INNER_USES_${NAME} "${inner_uses}")
  set_property(GLOBAL APPEND PROPERTY ZELVORA_LAYERS ${NAME})
  set_property(GLOBAL PROPERTY ZELVORA_LAYER_TESTS_ONLY_${NAME} ${ARG_TESTS_ONLY})
  set_property(GLOBAL PROPERTY ZELVORA_LAYER_DIR_${NAME} ${DIR})
  set_property(GLOBAL PROPERTY ZELVORA_LAYER_DEPS_${NAME} "${ARG_DEPS}")
  set_property(GLOBAL PROPERTY ZELVORA_LAYER_DEP_HEADERS_${NAME} "${dep_headers}")
  set_property(GLOBAL PROPERTY ZELVORA_LAYER_SRC_${NAME} "${ARG_SOURCES};${headers}")
  set_property(GLOBAL PROPERTY ZELVORA_LAYER_TESTS_${NAME} "${ARG_TESTS}")
  set_property(GLOBAL PROPERTY ZELVORA_LAYER_TEST_DEPS_${NAME} "${ARG_TEST_DEPS}")
endfunction()

# The LAYERS of library NAME (see zelvora_library) as the include check reads them: OUT_INNER gets
# "layer:glob" pairs in order, OUT_USES "layer:used:used..." with all that each layer reaches.
function(zelvora_inner_layers NAME LAYERS OUT_INNER OUT_USES)
  set(inner "")
  set(uses "")
  set(names "")
  set(cur "")
  set(in_uses FALSE)
  # A ":" after the last layer closes it.
  foreach(item ${LAYERS} ":")
    if(item MATCHES ":$")
      if(NOT cur STREQUAL "")
        if(NOT globs_${cur})
          message(FATAL_ERROR "${NAME}: the layer ${cur} names no files")
        endif()
        list(REMOVE_DUPLICATES reach_${cur})
        string(REPLACE ";" ":" r "${cur};${reach_${cur}}")
        list(APPEND uses "${r}")
        list(APPEND names ${cur})
      endif()
      string(REGEX REPLACE ":$" "" cur "${item}")
      if(NOT cur STREQUAL "" AND cur IN_LIST names)
        message(FATAL_ERROR "${NAME}: the layer ${cur} is declared twice")
      endif()
      set(globs_${cur} "")
      set(reach_${cur} "")
      set(in_uses FALSE)
    elseif(cur STREQUAL "")
      message(FATAL_ERROR "${NAME}: LAYERS names ${item} before its layer")
    elseif(item STREQUAL "USES")
      set(in_uses TRUE)
    elseif(in_uses)
      if(NOT item IN_LIST names)
        message(FATAL_ERROR "${NAME}: the layer ${cur} uses ${item}, not a layer before it")
      endif()
      list(APPEND reach_${cur} ${item} ${reach_${item}})
    else()
      list(APPEND globs_${cur} ${item})
      list(APPEND inner "${cur}:${item}")
    endif()
  endforeach()
  set(${OUT_INNER} "${inner}" PARENT_SCOPE)
  set(${OUT_USES} "${uses}" PARENT_SCOPE)
endfunction()

# Declares a folder that holds test support only: production code may never include it. testkit/
# serves every test; any other such kit serves the tests whose library names it in TEST_DEPS.
function(zelvora_register_test_support NAME DIR)
  set_property(GLOBAL APPEND PROPERTY ZELVORA_TEST_SUPPORT ${NAME})
  set_property(GLOBAL PROPERTY ZELVORA_TEST_SUPPORT_DIR_${NAME} ${DIR})
endfunction()

# After every folder is added: for each registered library, a build step checks that its sources
# include only from the folders its dependencies allow, never from test support, and that its
# tests include only from those and from their test support.
function(zelvora_check_layering)
  get_property(layers GLOBAL PROPERTY ZELVORA_LAYERS)
  get_property(support GLOBAL PROPERTY ZELVORA_TEST_SUPPORT)
  set(map "")
  foreach(s ${support})
    get_property(d GLOBAL PROPERTY ZELVORA_TEST_SUPPORT_DIR_${s})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${d})
    list(APPEND map "${rel}=${s}")
  endforeach()
  foreach(l ${layers})
    get_property(tests_only GLOBAL PROPERTY ZELVORA_LAYER_TESTS_ONLY_${l})
    if(tests_only)
      continue()
    endif()
    get_property(d GLOBAL PROPERTY ZELVORA_LAYER_DIR_${l})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${d})
    list(APPEND map "${rel}=${l}")
    # A library's `testing/` folder is its test support, NAME_testing.
    if(IS_DIRECTORY ${d}/testing)
      list(APPEND map "${rel}/testing=${l}_testing")
    endif()
  endforeach()
  string(REPLACE ";" "," map_arg "${map}")

  set(stamps "")
  foreach(l ${layers})
    zelvora_layer_closure(${l} allowed only)
    # A test dependency counts with what it reaches, unless it reaches l itself (it is above l).
    set(test_libs ${allowed})
    get_property(test_deps GLOBAL PROPERTY ZELVORA_LAYER_TEST_DEPS_${l})
    foreach(t ${test_deps})
      string(REGEX REPLACE "_testing$" "" t "${t}")
      if(t IN_LIST layers)
        zelvora_layer_closure(${t} reached ignored)
        if(NOT l IN_LIST reached)
          list(APPEND test_libs ${reached})
        endif()
      endif()
    endforeach()
    # Nor do they widen a dependency l may use only through some of its headers.
    set(narrowed ${only})
    list(TRANSFORM narrowed REPLACE "=.*" "")
    if(narrowed)
      list(REMOVE_ITEM test_libs ${narrowed})
    endif()
    list(REMOVE_DUPLICATES test_libs)
    # testkit serves every test; another test kit (the language's script runners) serves the
    # tests that name it in TEST_DEPS.
    set(test_allowed ${test_libs} testkit)
    foreach(t ${test_deps})
      if(t IN_LIST support)
        list(APPEND test_allowed ${t})
      endif()
    endforeach()
    foreach(a ${test_libs})
      list(APPEND test_allowed ${a}_testing)
    endforeach()
    get_property(src GLOBAL PROPERTY ZELVORA_LAYER_SRC_${l})
    get_property(tests GLOBAL PROPERTY ZELVORA_LAYER_TESTS_${l})
    list(FILTER src EXCLUDE REGEX "^$")
    list(FILTER tests EXCLUDE REGEX "^$")
    if(NOT src AND NOT tests)
      continue()
    endif()
    set(args "")
    foreach(kind src tests)
      set(list_file ${CMAKE_BINARY_DIR}/layering/${l}.${kind})
      string(REPLACE ";" "\n" lines "${${kind}}")
      file(CONFIGURE OUTPUT ${list_file} CONTENT "${lines}\n")
      list(APPEND args ${list_file})
    endforeach()
    string(REPLACE ";" "," allowed_arg "${allowed}")
    string(REPLACE ";" "," test_allowed_arg "${test_allowed}")
    string(REPLACE ";" "," only_arg "${only}")
    get_property(d GLOBAL PROPERTY ZELVORA_LAYER_DIR_${l})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${d})
    get_property(inner GLOBAL PROPERTY ZELVORA_LAYER_INNER_${l})
    get_property(inner_uses GLOBAL PROPERTY ZELVORA_LAYER_INNER_USES_${l})
    string(REPLACE ";" "," inner_arg "${inner}")
    string(REPLACE ";" "," inner_uses_arg "${inner_uses}")
    set(stamp ${CMAKE_BINARY_DIR}/layering/${l}.ok)
    add_custom_command(
      OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DLAYER=${l} -DROOT=${CMAKE_SOURCE_DIR} -DMAP=${map_arg}
              -DSOURCES=${CMAKE_BINARY_DIR}/layering/${l}.src -DALLOWED=${allowed_arg}
              -DTESTS=${CMAKE_BINARY_DIR}/layering/${l}.tests -DTEST_ALLOWED=${test_allowed_arg}
              -DONLY=${only_arg} -DINNER_DIR=${rel} -DINNER=${inner_arg}
              -DINNER_USES=${inner_uses_arg} -DSTAMP=${stamp}
              -P ${CMAKE_SOURCE_DIR}/cmake/check_layering.cmake
      DEPENDS ${src} ${tests} ${args} ${CMAKE_SOURCE_DIR}/cmake/check_layering.cmake
      COMMENT "Checking the includes of ${l}" VERBATIM)
    list(APPEND stamps ${stamp})
  endforeach()
  add_custom_target(layering ALL DEPENDS ${stamps})
endfunction()

# The registered libraries NAME may include from: itself and its dependencies, transitively, but
# not through a dependency that DEP_HEADERS narrows; OUT_ONLY gets those that no other path
# reaches as "lib=header" pairs, the headers that may still be included from them.
function(zelvora_layer_closure NAME OUT OUT_ONLY)
  get_property(layers GLOBAL PROPERTY ZELVORA_LAYERS)
  set(done "")
  set(only "")
  set(todo ${NAME})
  while(todo)
    list(POP_FRONT todo cur)
    if(cur IN_LIST done)
      continue()
    endif()
    list(APPEND done ${cur})
    get_property(deps GLOBAL PROPERTY ZELVORA_LAYER_DEPS_${cur})
    get_property(dep_headers GLOBAL PROPERTY ZELVORA_LAYER_DEP_HEADERS_${cur})
    list(APPEND only ${dep_headers})
    set(narrowed ${dep_headers})
    list(TRANSFORM narrowed REPLACE "=.*" "")
    foreach(d ${deps})
      if(d IN_LIST layers AND NOT d IN_LIST done AND NOT d IN_LIST narrowed)
        list(APPEND todo ${d})
      endif()
    endforeach()
  endwhile()
  # A library that another path reaches whole is not narrowed.
  foreach(d ${done})
    list(FILTER only EXCLUDE REGEX "^${d}=")
  endforeach()
  set(${OUT} ${done} PARENT_SCOPE)
  set(${OUT_ONLY} ${only} PARENT_SCOPE)
endfunction()

# zelvora_benchmark(NAME SOURCES... DEPS lib...): one Google Benchmark binary in build/bin.
function(zelvora_benchmark NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ZELVORA_BENCH OR ZELVORA_SANITIZE)
    return()
  endif()
  add_executable(${NAME} ${ARG_SOURCES})
  target_link_libraries(${NAME} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()

# zelvora_test_target(LIB TARGET SOURCES DEPS [PREFIX]): ctest names its tests PREFIX.Suite.Name
# when PREFIX is given.
function(zelvora_test_target LIB TARGET SOURCES DEPS)
  list(FILTER SOURCES EXCLUDE REGEX "^$")
  if(NOT SOURCES)
    return()
  endif()
  add_executable(${TARGET} ${SOURCES})
  target_link_libraries(${TARGET} PRIVATE ${LIB} ${DEPS} testkit GTest::gtest_main GTest::gmock)
  # Lets tests find their fixtures whatever the working directory.
  target_compile_definitions(${TARGET} PRIVATE ZELVORA_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
                             ZELVORA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(prefix "")
  if(ARGC GREATER 4)
    set(prefix "${ARGV4}.")
  endif()
  # The programs whose tests open windows share the test run's one X display: they take turns,
  # or a window of one would cover the window another reads its pixels from or sends input to.
  set(lock "")
  if("${TARGET}" MATCHES "^(zelvtk|zelvora_host_editor)(_mt)?_tests$")
    set(lock RESOURCE_LOCK x_display)
  endif()
  # ZELVORA_TEST_ENV, when the caller sets it: the environment of every test of the program.
  set(env "")
  if(ZELVORA_TEST_ENV)
    set(env ENVIRONMENT "${ZELVORA_TEST_ENV}")
  endif()
  gtest_discover_tests(${TARGET} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${prefix}"
                       PROPERTIES LABELS ${LIB} TIMEOUT 300 ${lock} ${env})
endfunction()
