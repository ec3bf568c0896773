# One function compiled for the 486 and for the Pentium Pro: the check passes
# the first and refuses the second, whose conditional move the 486 lacks.
file(WRITE ${WORK}/select.cpp "int Select(int a, int b, int c) { return a < b ? c : b; }\n")
foreach(march i486 i686)
  execute_process(COMMAND ${CXX} -m32 -march=${march} -O2 -c ${WORK}/select.cpp -o ${WORK}/select-${march}.o
                  RESULT_VARIABLE built)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "could not compile for ${march}")
  endif()
  execute_process(COMMAND ${CHECK} ${OBJDUMP} ${WORK}/select-${march}.o RESULT_VARIABLE refused ERROR_QUIET)
  set(refused_${march} ${refused})
endforeach()
if(NOT refused_i486 EQUAL 0)
  message(FATAL_ERROR "the check refused code built for the 486")
endif()
if(refused_i686 EQUAL 0)
  message(FATAL_ERROR "the check let a conditional move through")
endif()
