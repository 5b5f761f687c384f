# cmake -DSTAMP=file -P CheckIncludes.cmake sources...: fails when a module
# source includes a file by a path that climbs out of its folder ("../"),
# which would reach past the layers' include folders.
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 4 ${last})
  set(source "${CMAKE_ARGV${i}}")
  file(STRINGS "${source}" climbing REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*\\.\\./")
  if(climbing)
    message(FATAL_ERROR "${source}: name headers from the module's root, not with ../: ${climbing}")
  endif()
endforeach()
file(TOUCH "${STAMP}")
