# The parser's fuzz entry point. The unit tests replay it over a seed corpus and random inputs; a
# compiler with libFuzzer (clang) also builds the fuzzer itself:
#   build/<preset>/bin/qorla_parser_fuzz -dict=qorla/parser/fuzz_corpus/qorla.dict CORPUS_DIR \
#       qorla/parser/fuzz_corpus
if(TARGET qorla_parser_tests)
  target_sources(qorla_parser_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/parser_fuzz.cpp)
endif()

include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
check_cxx_source_compiles(
  "#include <cstddef>
   #include <cstdint>
   extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }"
  ZELVORA_HAS_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)

if(ZELVORA_HAS_LIBFUZZER)
  # The parser's own sources, instrumented for coverage; the value core comes from the library.
  file(GLOB fuzz_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
  list(FILTER fuzz_src EXCLUDE REGEX "_test\\.cpp$")
  add_executable(qorla_parser_fuzz ${fuzz_src})
  target_compile_options(qorla_parser_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(qorla_parser_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(qorla_parser_fuzz PRIVATE qorla)
endif()
