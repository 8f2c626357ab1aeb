# Writes OUTPUT, a header for the version resource defining
# BW_PRODUCT_VERSION: "VERSION (REVISION)" when SOURCE_DIR is the top of a git
# checkout and git can describe it, else "VERSION". The file is rewritten only
# when the text changes, so an unchanged revision rebuilds nothing.
# Usage: cmake -DSOURCE_DIR=... -DVERSION=... -DOUTPUT=... -P product_version.cmake
set(product "${VERSION}")
find_program(GIT git)
if(GIT)
  # Only this tree's own checkout: a source tree unpacked inside some other
  # repository must not carry that repository's revision.
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE status
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  file(REAL_PATH "${SOURCE_DIR}" source_real)
  if(status EQUAL 0 AND top)
    file(REAL_PATH "${top}" top)
  endif()
  if(status EQUAL 0 AND top STREQUAL source_real)
    # A fixed abbreviation: git's automatic length follows the object count,
    # which two clones of the same commit need not share.
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} describe --tags --always --dirty --abbrev=12
                    OUTPUT_VARIABLE revision RESULT_VARIABLE status
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(status EQUAL 0 AND revision)
      # A tag name may hold characters that a resource string cannot.
      string(REGEX REPLACE "[^A-Za-z0-9._+-]" "_" revision "${revision}")
      set(product "${VERSION} (${revision})")
    endif()
  endif()
endif()

set(text "#define BW_PRODUCT_VERSION \"${product}\"\n")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
