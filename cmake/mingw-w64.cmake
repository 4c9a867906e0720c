# Cross build of the Windows program with mingw-w64 (64-bit, POSIX thread model:
# GCC 12's win32 flavour lacks std::thread and std::mutex, which GoogleTest uses).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAVROLIN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVROLIN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVROLIN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVROLIN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TAVROLIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program stands alone: no mingw runtime DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest runs the test programs through Wine, with the project's prefix and timeouts.
get_filename_component(_tavrolin_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_tavrolin_root}/scripts/wine-run")

# GCC 12 warns of overlapping copies inside libstdc++'s own string code once it
# inlines it (GCC bug 105329), in code that copies nothing of the kind.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
