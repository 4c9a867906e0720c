# tavrolin_add_subdirs(a b ...): adds each child folder that has a CMakeLists.txt.
macro(tavrolin_add_subdirs)
  foreach(_dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/CMakeLists.txt)
      add_subdirectory(${_dir})
    endif()
  endforeach()
endmacro()

# tavrolin_library(name DIR src/ INCLUDE include LINKS a b ...): a static library of
# every .cpp in DIR, its headers under INCLUDE, seeing only what LINKS names.
function(tavrolin_library name)
  cmake_parse_arguments(ARG "" "DIR;INCLUDE" "LINKS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp)
  if(NOT _sources)
    return()
  endif()
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_INCLUDE})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  tavrolin_warnings(${name})
endfunction()
