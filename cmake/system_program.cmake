# vantorel_find_system_program(BUILD_DIR OUT): the 151TO300.EXE that the
# windows or dos preset built in BUILD_DIR, or an empty OUT when there is
# none.
function(vantorel_find_system_program build_dir out)
  set(found "")
  foreach(candidate IN ITEMS bin/151TO300.EXE 151TO300.EXE bin/151TO300.exe 151TO300.exe)
    if(EXISTS "${build_dir}/${candidate}" AND NOT IS_DIRECTORY "${build_dir}/${candidate}")
      set(found "${build_dir}/${candidate}")
      break()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
