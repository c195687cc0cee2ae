# Run by CPack for a zip: puts the system's 151TO300.EXE and the README.TXT
# into the staging folder, both under their 8.3 names.
include(${CMAKE_CURRENT_LIST_DIR}/system_program.cmake)
vantorel_find_system_program("${VANTOREL_ZIP_TREES}" program)
if(program STREQUAL "")
  message(FATAL_ERROR "No 151TO300.EXE for ${VANTOREL_ZIP_SYSTEM} in ${VANTOREL_ZIP_TREES}: "
                      "build its preset first")
endif()
file(MAKE_DIRECTORY "${CMAKE_INSTALL_PREFIX}")
file(COPY_FILE "${program}" "${CMAKE_INSTALL_PREFIX}/151TO300.EXE")
file(COPY_FILE "${VANTOREL_ZIP_README}" "${CMAKE_INSTALL_PREFIX}/README.TXT")
