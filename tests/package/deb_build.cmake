# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Makes the Debian package of this build into the scratch folder, for the
# tests that look into it. -DCPACK= -DBUILD_DIR= -DSCRATCH= -DVERSION=
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
require_tool(DPKG dpkg)
require_tool(DPKG_DEB dpkg-deb)
require_tool(DPKG_SHLIBDEPS dpkg-shlibdeps)

fresh_dir("${SCRATCH}")
run(ignored "${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${SCRATCH}")
run(arch "${DPKG}" --print-architecture)
string(STRIP "${arch}" arch)
if(NOT EXISTS "${SCRATCH}/151to300_${VERSION}_${arch}.deb")
  file(GLOB made "${SCRATCH}/*.deb")
  fail("no 151to300_${VERSION}_${arch}.deb; made: ${made}")
endif()
