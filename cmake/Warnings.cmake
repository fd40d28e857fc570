# Every target of the project compiles with these warnings, and warnings are errors
# so that the tree stays clean.
add_library(fbf2csv_warnings INTERFACE)
target_compile_options(fbf2csv_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference
  -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 at -O3 reports impossible overlaps inside std::string's own code
  # (GCC bug 105329); the warning says nothing about ours.
  target_compile_options(fbf2csv_warnings INTERFACE -Wno-restrict)
endif()
