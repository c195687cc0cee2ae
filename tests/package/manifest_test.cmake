# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# MANIFEST, from which the source packages are made, lists exactly the files
# of the repository, in byte order. Outside a git checkout (an unpacked
# source release) there is nothing to compare it with, and the test is
# skipped.
#   -DSOURCE_DIR=
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/source_files.cmake)
if(NOT EXISTS "${SOURCE_DIR}/.git")
  message("${SKIP_MARK} ${SOURCE_DIR} is not a git checkout: MANIFEST is the list of its files")
  return()
endif()
require_tool(GIT git)
vantorel_source_files("${SOURCE_DIR}/MANIFEST" listed)
set(sorted ${listed})
list(SORT sorted)
if(NOT listed STREQUAL sorted)
  fail("MANIFEST is not in byte order")
endif()
# Tracked, or added and about to be.
run(tracked "${GIT}" -C "${SOURCE_DIR}" ls-files --cached)
string(REGEX MATCHALL "[^\n]+" tracked "${tracked}")
list(SORT tracked)
set(missing ${tracked})
list(REMOVE_ITEM missing ${listed})
set(extra ${listed})
list(REMOVE_ITEM extra ${tracked})
if(missing OR extra)
  fail("MANIFEST does not list the tracked files (see DEVELOPING.md, Licence lines and MANIFEST):\n"
       "  tracked, not listed: ${missing}\n  listed, not tracked: ${extra}")
endif()
