# Debian's lintian finds no error in the package; its other findings are
# printed. -DSCRATCH= -DVERSION=
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
require_tool(LINTIAN lintian)
file(GLOB package "${SCRATCH}/151to300_${VERSION}_*.deb")
if(NOT package)
  fail("no package in ${SCRATCH}: package.deb.build did not run")
endif()
execute_process(COMMAND "${LINTIAN}" --fail-on error --display-info --pedantic "${package}"
                RESULT_VARIABLE status OUTPUT_VARIABLE tags ERROR_VARIABLE errors)
message("${tags}")
if(NOT status EQUAL 0)
  fail("lintian ended with ${status}:\n${errors}")
endif()
