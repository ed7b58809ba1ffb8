# Runs an example program and compares what it prints with what its page says it prints.
# Usage: cmake -DPROGRAM=... -DEXPECTED=... -P run_example.cmake
execute_process(COMMAND ${PROGRAM} OUTPUT_VARIABLE printed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} exited with ${status}")
endif()
file(READ ${EXPECTED} expected)
if(NOT printed STREQUAL expected)
  message(FATAL_ERROR "${EXPECTED}: the page says it prints:\n${expected}\nIt printed:\n${printed}")
endif()
