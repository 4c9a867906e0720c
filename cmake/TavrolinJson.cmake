# nlohmann-json, header-only. A cross build takes the build machine's copy of
# the headers, which hold nothing of the machine they were installed on.
find_package(nlohmann_json 3 QUIET)
if(NOT TARGET nlohmann_json::nlohmann_json)
  find_path(TAVROLIN_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
            REQUIRED)
  # Through a folder that holds nothing but a link to them: the build
  # machine's /usr/include itself would bring its C library's headers along.
  set(_json_headers ${CMAKE_BINARY_DIR}/nlohmann-json)
  file(MAKE_DIRECTORY ${_json_headers})
  file(CREATE_LINK ${TAVROLIN_JSON_INCLUDE}/nlohmann ${_json_headers}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${_json_headers})
endif()
