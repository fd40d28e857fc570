# Every target of the project compiles with these warnings, and warnings are errors
# so that the tree stays clean.
add_library(fbf2csv_warnings INTERFACE)
target_compile_options(fbf2csv_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference
  -Werror)
