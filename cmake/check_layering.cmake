# Build step of zelvora_check_layering: fails when a source of LAYER includes a project header from
# a folder that LAYER's dependencies do not reach, or from test support.
#   LAYER    the library checked
#   ROOT     the project root (includes are written from it)
#   SOURCES  a file listing the library's sources and headers, one path a line
#   MAP      folder=library pairs, comma-separated ("<test support>" for test-only folders)
#   ALLOWED  the libraries LAYER may include from, comma-separated
#   STAMP    written when the check passes
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" map "${MAP}")
string(REPLACE "," ";" allowed "${ALLOWED}")
file(STRINGS ${SOURCES} files)

# Longest folder first, so that qorla/vm/ wins over qorla/.
set(folders "")
foreach(pair ${map})
  string(FIND "${pair}" "=" eq)
  string(SUBSTRING "${pair}" 0 ${eq} folder)
  list(APPEND folders "${folder}")
endforeach()
list(SORT folders COMPARE STRING ORDER DESCENDING)

set(errors "")
foreach(f ${files})
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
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
    if(owner STREQUAL "")
      continue()
    endif()
    if(owner STREQUAL "<test support>" OR NOT owner IN_LIST allowed)
      file(RELATIVE_PATH rel ${ROOT} ${f})
      string(APPEND errors "  ${rel}: #include \"${inc}\" (${owner})\n")
    endif()
  endforeach()
endforeach()

if(errors)
  message(FATAL_ERROR "${LAYER} includes from folders it does not depend on "
                      "(see ARCHITECTURE.md):\n${errors}")
endif()
file(WRITE ${STAMP} "")
