# The bases quendrix-search searches and how their searches are compiled: the one place that says
# so. engine/anybase/base_range.h, written from here, gives them to the code.

set(QUENDRIX_MIN_BASE 2)
# Bases up to this one compile a search each, with the base a constant.
set(QUENDRIX_LARGEST_FIXED_BASE 20)
# The bases above share a search a group, with the base a value at run time: the digits of a group
# take as many bits and its counts as many words.
set(QUENDRIX_BASE_GROUPS 21-24 25-32 33-36)
# The bases above the last group, up to the largest, share the search of large bases, whose counts
# are kept digit by digit (engine/core/large_base_search.h).
set(QUENDRIX_MAX_BASE 1024)

string(REGEX REPLACE ".*-" "" QUENDRIX_LAST_GROUP_BASE "${QUENDRIX_BASE_GROUPS}")
math(EXPR QUENDRIX_FIRST_LARGE_BASE "${QUENDRIX_LAST_GROUP_BASE} + 1")

# QUENDRIX_BASES, checked, or every base up to the last group: the bases whose searches are compiled.
# Naming any base from QUENDRIX_FIRST_LARGE_BASE up compiles the search of large bases, which serves
# all of them.
function(quendrix_compiled_bases out)
  set(bases)
  if(QUENDRIX_BASES STREQUAL "")
    foreach(base RANGE ${QUENDRIX_MIN_BASE} ${QUENDRIX_FIRST_LARGE_BASE})
      list(APPEND bases ${base})
    endforeach()
  else()
    foreach(base IN LISTS QUENDRIX_BASES)
      if(NOT base MATCHES "^[0-9]+$" OR base LESS QUENDRIX_MIN_BASE OR base GREATER QUENDRIX_MAX_BASE)
        message(FATAL_ERROR
          "QUENDRIX_BASES: '${base}' is no base from ${QUENDRIX_MIN_BASE} to ${QUENDRIX_MAX_BASE}")
      endif()
      math(EXPR base "${base}")  # without leading zeros
      if(base GREATER QUENDRIX_FIRST_LARGE_BASE)
        set(base ${QUENDRIX_FIRST_LARGE_BASE})
      endif()
      list(APPEND bases ${base})
    endforeach()
    list(REMOVE_DUPLICATES bases)
    list(SORT bases COMPARE NATURAL)
    message(STATUS "Compiling the bases ${bases} only")
  endif()
  set(${out} ${bases} PARENT_SCOPE)
endfunction()

# Writes base_range.h, which gives the bases to the code, into `directory`.
function(quendrix_write_base_range directory)
  set(pairs "")
  list(LENGTH QUENDRIX_BASE_GROUPS QUENDRIX_BASE_GROUP_COUNT)
  foreach(group IN LISTS QUENDRIX_BASE_GROUPS)
    string(REPLACE "-" ", " pair ${group})
    if(NOT pairs STREQUAL "")
      string(APPEND pairs ", ")
    endif()
    string(APPEND pairs "{${pair}}")
  endforeach()
  set(QUENDRIX_BASE_GROUP_PAIRS ${pairs})
  configure_file(${PROJECT_SOURCE_DIR}/engine/anybase/base_range.h.in ${directory}/base_range.h @ONLY)
endfunction()
