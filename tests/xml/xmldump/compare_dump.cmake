# Runs xmldump on INPUT and compares its output with the file EXPECTED.
execute_process(COMMAND ${TOOL} ${INPUT} OUTPUT_VARIABLE actual RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "xmldump ${INPUT} exited with ${status}")
endif()
file(READ ${EXPECTED} expected)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "xmldump ${INPUT} printed:\n${actual}\nexpected:\n${expected}")
endif()
