# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Reports the size of a Windows program after the link, and whether the
# link stripped it (the builds that are shipped are stripped).
file(SIZE ${IMAGE} size)
get_filename_component(name ${IMAGE} NAME)
if(STRIPPED)
  message(STATUS "${name}: ${size} bytes, stripped")
else()
  message(STATUS "${name}: ${size} bytes")
endif()
