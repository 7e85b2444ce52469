# Runs PROGRAM with ARGS (a ;-list) and writes what it prints to OUTPUT: the build's way to turn
# `ztchipsrvsat-cli --help-man`, `--completion SHELL` and `ztchipsrvsat-service --help-man` into
# files.
execute_process(COMMAND ${PROGRAM} ${ARGS} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${PROGRAM} ${ARGS} failed: ${result}")
endif()
