# SPDX-License-Identifier: GPL-3.0-or-later
# A refused option of the monkey, run with cmake -P: MONKEY --OPTION VALUE must exit with status
# 2 before it runs and say why on standard error.
execute_process(COMMAND "${MONKEY}" "--${OPTION}" "${VALUE}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
set(expected "monkey: --${OPTION} ${VALUE}: not a whole number from")
string(FIND "${err}" "${expected}" at)
if(NOT status STREQUAL "2" OR at EQUAL -1)
  message(FATAL_ERROR "--${OPTION} ${VALUE}: status ${status}, expected 2 and \"${expected}\" "
                      "on standard error; it said: ${err}${out}")
endif()
