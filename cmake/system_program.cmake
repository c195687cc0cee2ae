# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# vantorel_find_system_program(DIRS OUT): the first 151TO300.EXE that a
# Windows or DOS build left in one of the build trees DIRS (a list), or an
# empty OUT when there is none.
function(vantorel_find_system_program dirs out)
  foreach(dir IN LISTS dirs)
    foreach(candidate IN ITEMS bin/151TO300.EXE 151TO300.EXE)
      if(EXISTS "${dir}/${candidate}" AND NOT IS_DIRECTORY "${dir}/${candidate}")
        set(${out} "${dir}/${candidate}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()
