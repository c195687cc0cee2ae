# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# The packages are made twice, with the inputs' time stamps changed in
# between, and must come out the same bytes: every file in them carries the
# time of SOURCE_DATE_EPOCH (or of the release), never the time it was made.
# (package.source makes them once more from the unpacked sources, under
# umask 077 and without git, and compares them with these.)
#   -DCPACK= -DBUILD_DIR= -DSCRATCH= -DVERSION= -DWINDOWS_TREES=dir|... -DDOS_TREES=dir|...
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
require_tool(DPKG_DEB dpkg-deb)
require_tool(DPKG_SHLIBDEPS dpkg-shlibdeps)
require_tool(TOUCH touch)

built_systems(zips programs)
file(GLOB texts "${BUILD_DIR}/packaging/*/*.TXT" "${BUILD_DIR}/packaging/*/*.LSM")
set(inputs "${BUILD_DIR}/bin/151TO300" "${BUILD_DIR}/doc/151to300.1.gz" ${texts} ${programs})

foreach(round IN ITEMS first second)
  if(round STREQUAL "second")
    # A second later, with every input newer.
    execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
    run(ignored "${TOUCH}" ${inputs})
  endif()
  make_packages("${BUILD_DIR}" "${SCRATCH}/${round}" ${zips})
endforeach()

file(GLOB made RELATIVE "${SCRATCH}/first" "${SCRATCH}/first/*")
list(LENGTH zips zip_count)
math(EXPR expected "${zip_count} + 2")
list(LENGTH made count)
if(NOT count EQUAL expected)
  fail("made ${made}; expected the .deb, the source release and ${zip_count} zips")
endif()
expect_same_files("${SCRATCH}/first" "${SCRATCH}/second" "differs between two runs" ${made})
if(zip_count EQUAL 0)
  message("only the .deb and the source release were compared: there is no Windows or DOS build yet")
endif()
