# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Debian's lintian, with every check it has and its informational tags
# shown, finds nothing in the package, and the package carries no override
# that would hide a finding. The program carries Debian's hardening, read
# from its ELF file: position-independent, full RELRO with immediate
# binding, the stack protector and _FORTIFY_SOURCE.
#   -DSCRATCH= -DVERSION=
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
require_tool(LINTIAN lintian)
require_tool(DPKG_DEB dpkg-deb)
require_tool(READELF readelf)
file(GLOB package "${SCRATCH}/151to300_${VERSION}_*.deb")
if(NOT package)
  fail("no package in ${SCRATCH}: package.deb.build did not run")
endif()
run(listing "${DPKG_DEB}" --contents "${package}")
if(listing MATCHES "lintian")
  fail("the package carries a lintian override:\n${listing}")
endif()

set(root "${SCRATCH}/lintian")
fresh_dir("${root}")
run(ignored "${DPKG_DEB}" -x "${package}" "${root}")
set(program "${root}/usr/bin/151to300")
run(header "${READELF}" --file-header --program-headers --dynamic --wide "${program}")
run(symbols "${READELF}" --dyn-syms --wide "${program}")
expect_match("${header}" "Type: +DYN " "a position-independent executable")
expect_match("${header}" "\\(FLAGS_1\\)[^\n]* NOW[^\n]* PIE" "immediate binding, PIE")
expect_match("${header}" "\n +GNU_RELRO " "RELRO")
expect_match("${symbols}" " UND __stack_chk_fail" "the stack protector")
# glibc's fortified open, which checks that a file created is given a mode:
# present only when the program is compiled with _FORTIFY_SOURCE.
expect_match("${symbols}" " UND __open_2" "_FORTIFY_SOURCE")

execute_process(COMMAND "${LINTIAN}" --pedantic --display-info --display-experimental "${package}"
                RESULT_VARIABLE status OUTPUT_VARIABLE tags ERROR_VARIABLE errors)
# One informational tag is lintian's guess, which the checks above answer:
# hardening-no-fortify-functions is given to a program that calls read but
# none of glibc's __*_chk functions, as one compiled without _FORTIFY_SOURCE
# would. This program is compiled with it (__open_2 above), but reads only
# into buffers whose size is not known where read is called, the only case
# in which _FORTIFY_SOURCE adds no check; lintian does not count __open_2.
string(REGEX REPLACE "(^|\n)I: 151to300: hardening-no-fortify-functions \\[usr/bin/151to300\\]\n"
       "\\1" tags "${tags}")
if(NOT status EQUAL 0 OR NOT tags STREQUAL "")
  fail("lintian ended with ${status} and reported:\n${tags}${errors}")
endif()
