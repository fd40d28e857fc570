# Cross-build for 64-bit Windows with the mingw-w64 compilers of the "posix"
# thread model, whose C++ library has std::thread, std::mutex and friends.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FBF2CSV_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FBF2CSV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FBF2CSV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${FBF2CSV_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FBF2CSV_MINGW_TRIPLET})
# Build tools (Python, Wine) come from the host; libraries and headers only
# from the target's tree.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
