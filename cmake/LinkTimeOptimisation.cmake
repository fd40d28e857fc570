# Release builds are optimised across files at link time: the conversion loop
# calls small functions of several files once per record (line reader, record
# fields, timestamp, CSV encoder), and only the linker can inline those. The
# compiler is asked first whether it can; without that support the build
# simply goes on without it.
# FBF2CSV_LTO=OFF keeps the functions apart, for a profile per function.
option(FBF2CSV_LTO "Optimise Release builds at link time, where the compiler can" ON)
if(FBF2CSV_LTO)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT FBF2CSV_IPO_SUPPORTED OUTPUT FBF2CSV_IPO_OUTPUT LANGUAGES CXX)
  if(FBF2CSV_IPO_SUPPORTED)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
  else()
    message(STATUS "No link-time optimisation: ${FBF2CSV_IPO_OUTPUT}")
  endif()
endif()
