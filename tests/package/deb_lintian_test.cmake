# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Debian's lintian, with every check it has, finds nothing at all in the
# package, and the package carries no override that would hide a finding.
#   -DSCRATCH= -DVERSION=
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
require_tool(LINTIAN lintian)
file(GLOB package "${SCRATCH}/151to300_${VERSION}_*.deb")
if(NOT package)
  fail("no package in ${SCRATCH}: package.deb.build did not run")
endif()
execute_process(COMMAND "${LINTIAN}" --pedantic --info --display-experimental "${package}"
                RESULT_VARIABLE status OUTPUT_VARIABLE tags ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT tags STREQUAL "")
  fail("lintian ended with ${status} and reported:\n${tags}${errors}")
endif()
require_tool(DPKG_DEB dpkg-deb)
run(listing "${DPKG_DEB}" --contents "${package}")
if(listing MATCHES "lintian")
  fail("the package carries a lintian override:\n${listing}")
endif()
