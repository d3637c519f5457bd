# Build step of zelvora_check_layering: fails when a source of LAYER includes a project header from
# a folder that LAYER's dependencies do not reach, or from test support; or when one of its tests
# includes from a folder that neither those nor their test support hold.
#   LAYER         the library checked
#   ROOT          the project root (includes are written from it)
#   MAP           folder=owner pairs, comma-separated (a library, or test support: NAME_testing for
#                 a library's testing/ folder, testkit)
#   SOURCES       a file listing the library's sources and headers, one path a line
#   ALLOWED       the owners those may include from, comma-separated
#   TESTS         a file listing its tests, fuzz targets and testing/ folder, one path a line
#   TEST_ALLOWED  the owners those may include from, comma-separated
#   ONLY          lib=header pairs, comma-separated: the headers that may be included from a library
#                 that is not allowed as a whole
#   STAMP         written when the check passes
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" map "${MAP}")
string(REPLACE "," ";" only "${ONLY}")

# Longest folder first, so that qorla/vm/ wins over qorla/.
set(folders "")
foreach(pair ${map})
  string(FIND "${pair}" "=" eq)
  string(SUBSTRING "${pair}" 0 ${eq} folder)
  list(APPEND folders "${folder}")
endforeach()
list(SORT folders COMPARE STRING ORDER DESCENDING)

set(only_headers ${only})
list(TRANSFORM only_headers REPLACE "^[^=]*=" "")

# Appends to `errors` a line "file:line: #include ..." for each include of the files listed in
# LIST_FILE from an owner not in ALLOWED_ARG.
function(check_files LIST_FILE ALLOWED_ARG)
  string(REPLACE "," ";" allowed "${ALLOWED_ARG}")
  file(STRINGS ${LIST_FILE} files)
  set(found "")
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    set(content "")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
      set(owner "")
      foreach(folder ${folders})
        string(LENGTH "${folder}/" n)
        string(SUBSTRING "${inc}" 0 ${n} head)
        if(head STREQUAL "${folder}/")
          foreach(pair ${map})
            if(pair MATCHES "^${folder}=")
              string(REPLACE "${folder}=" "" owner "${pair}")
              break()
            endif()
          endforeach()
          break()
        endif()
      endforeach()
      if(owner STREQUAL "" OR owner IN_LIST allowed OR inc IN_LIST only_headers)
        continue()
      endif()
      set(why "${owner}")
      set(owner_only "")
      foreach(pair ${only})
        if(pair MATCHES "^${owner}=")
          string(REPLACE "${owner}=" "" h "${pair}")
          list(APPEND owner_only "${h}")
        endif()
      endforeach()
      if(owner_only)
        string(REPLACE ";" ", " owner_only "${owner_only}")
        set(why "${owner} beyond ${owner_only}")
      endif()
      # The line number, read only for a file that has a wrong include.
      if(content STREQUAL "")
        file(READ ${f} content)
      endif()
      string(FIND "${content}" "${line}" at)
      string(SUBSTRING "${content}" 0 ${at} before)
      string(REGEX MATCHALL "\n" newlines "${before}")
      list(LENGTH newlines n)
      math(EXPR n "${n} + 1")
      file(RELATIVE_PATH rel ${ROOT} ${f})
      string(APPEND found "  ${rel}:${n}: #include \"${inc}\" (${why})\n")
    endforeach()
  endforeach()
  set(errors "${errors}${found}" PARENT_SCOPE)
endfunction()

set(errors "")
check_files(${SOURCES} "${ALLOWED}")
set(source_errors "${errors}")
set(errors "")
check_files(${TESTS} "${TEST_ALLOWED}")
set(test_errors "${errors}")

set(text "")
if(source_errors)
  string(APPEND text "${LAYER} includes from folders it does not depend on:\n${source_errors}")
endif()
if(test_errors)
  string(APPEND text "the tests of ${LAYER} include from folders that neither ${LAYER}'s "
                     "dependencies nor their test support hold:\n${test_errors}")
endif()
if(text)
  message(FATAL_ERROR "${text}(see ARCHITECTURE.md)")
endif()
file(WRITE ${STAMP} "")
