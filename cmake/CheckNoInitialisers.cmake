# cmake -DOBJDUMP=... -P CheckNoInitialisers.cmake OBJECTS...: fails when an
# object of the Windows module holds static initialisers or thread-local
# data. The DLL's entry point is DllMain itself, with no run-time start-up
# code before it, so nothing would ever run them.
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 4 ${last})
  set(object "${CMAKE_ARGV${i}}")
  execute_process(COMMAND ${OBJDUMP} -h ${object} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot read ${object}")
  endif()
  if(headers MATCHES " (\\.ctors|\\.dtors|\\.CRT[^ ]*|\\.tls[^ ]*) ")
    message(FATAL_ERROR "${object} has ${CMAKE_MATCH_1}: the Windows module runs no initialisers")
  endif()
endforeach()
