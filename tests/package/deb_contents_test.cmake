# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# The Debian package's control fields and files, and the program it holds.
#   -DSCRATCH= (the package's folder) -DSAMPLE_DIR= -DVERSION=
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
require_tool(DPKG_DEB dpkg-deb)
file(GLOB package "${SCRATCH}/151to300_${VERSION}_*.deb")
if(NOT package)
  fail("no package in ${SCRATCH}: package.deb.build did not run")
endif()

run(info "${DPKG_DEB}" --info "${package}")
foreach(field IN ITEMS "Package: 151to300" "Version: ${VERSION}" "Section: otherosfs" "Priority: optional"
                      "Architecture: [a-z0-9]+" "Maintainer: [^<\n]+ <[^@>\n]+@[^>\n]+>"
                      "Description: upgrade a Vantorel 1.51 configuration file to 3.00")
  expect_match("${info}" "\n ${field}\n" "control field")
endforeach()
# The extended description follows the summary, one blank-led line at least.
expect_match("${info}" "\n Description: [^\n]+\n  [^ \n][^\n]+\n" "extended description")
# The program links the C library dynamically, and the package says which
# version it needs: that alone.
expect_match("${info}" "\n Depends: libc6 \\(>= [0-9.]+\\)\n" "the dependency on the C library")
if(info MATCHES "\n Pre-Depends:")
  fail("the package pre-depends on others:\n${info}")
endif()

# Every file and folder, root-owned, with Debian's modes.
run(listing "${DPKG_DEB}" --contents "${package}")
string(REGEX REPLACE " +[0-9]+ [0-9-]+ [0-9:]+ " " " listing "${listing}")
set(expected "")
foreach(dir IN ITEMS usr usr/bin usr/share usr/share/doc usr/share/doc/151to300
                    usr/share/man usr/share/man/man1)
  string(APPEND expected "drwxr-xr-x root/root ./${dir}/\n")
endforeach()
string(APPEND expected "-rwxr-xr-x root/root ./usr/bin/151to300\n")
foreach(file IN LISTS INSTALLED_FILES)
  if(NOT file MATCHES "^bin/")
    string(APPEND expected "-rw-r--r-- root/root ./usr/${file}\n")
  endif()
endforeach()
string(REGEX MATCHALL "[^\n]+\n" lines "${listing}")
list(SORT lines)
string(REGEX MATCHALL "[^\n]+\n" expected_lines "${expected}")
list(SORT expected_lines)
if(NOT lines STREQUAL expected_lines)
  fail("package contents:\n${listing}\nexpected (in any order):\n${expected}")
endif()

# Unpacked, the program works and the manual page is compressed without a
# name or time stamp in its header (flags 0, time 0).
set(root "${SCRATCH}/unpacked")
fresh_dir("${root}")
run(ignored "${DPKG_DEB}" -x "${package}" "${root}")
upgrade_sample("${root}/usr/bin/151to300" "${SCRATCH}/run" "${SAMPLE_DIR}")
file(READ "${root}/usr/share/man/man1/151to300.1.gz" head LIMIT 8 HEX)
if(NOT head STREQUAL "1f8b080000000000")
  fail("manual page gzip header is ${head}, not 1f8b080000000000")
endif()
