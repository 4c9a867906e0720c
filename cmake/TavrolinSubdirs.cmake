# tavrolin_add_subdirs(a b ...): adds each child folder that has a CMakeLists.txt.
macro(tavrolin_add_subdirs)
  foreach(_dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/CMakeLists.txt)
      add_subdirectory(${_dir})
    endif()
  endforeach()
endmacro()
