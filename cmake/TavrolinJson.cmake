# nlohmann-json, header-only. A cross build takes the build machine's copy of
# the headers, which hold nothing of the machine they were installed on.
find_package(nlohmann_json 3 QUIET)
if(NOT TARGET nlohmann_json::nlohmann_json)
  find_path(TAVROLIN_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
            REQUIRED)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE
                             ${TAVROLIN_JSON_INCLUDE})
endif()
