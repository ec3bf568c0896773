# Builds the module from its score with the tool and compares it byte for byte
# with the committed file. Run as: cmake -DCOMPOSE=... -DSCORE=... -DMODULE=... -DOUT=... -P
execute_process(COMMAND ${COMPOSE} ${SCORE} ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "compose failed on ${SCORE}")
endif()
execute_process(COMMAND cmp ${OUT} ${MODULE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${MODULE} is not what ${SCORE} gives: rebuild it with compose ${SCORE} ${MODULE}")
endif()
