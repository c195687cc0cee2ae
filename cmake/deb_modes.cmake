# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Run by CPack after it has installed the Debian package's files into its
# staging folder and before it packs them (CPACK_PRE_BUILD_SCRIPTS): gives
# every folder and every program 0755 and every other file 0644, whatever
# the umask under which the staging folder was made.
set(executable OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
  WORLD_EXECUTE)
set(plain OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}" OR entry MATCHES "/usr/bin/[^/]+$")
    file(CHMOD "${entry}" PERMISSIONS ${executable})
  else()
    file(CHMOD "${entry}" PERMISSIONS ${plain})
  endif()
endforeach()
file(CHMOD "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" PERMISSIONS ${executable})
