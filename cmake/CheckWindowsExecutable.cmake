# Checks a built fbf2csv.exe, run as a test:
#   cmake -DEXECUTABLE=... -DOBJDUMP=... -DVERSION=... -P CheckWindowsExecutable.cmake
# - it imports from the system's own DLLs only, so that it runs on a bare
#   Windows without a compiler's runtime DLLs beside it;
# - it is a console program;
# - it carries the manifest that makes it long-path aware, and the version
#   resource with the product's name and version.

foreach(variable EXECUTABLE OBJDUMP VERSION)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${EXECUTABLE}
                OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXECUTABLE} failed: ${status}")
endif()

string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
if(NOT imports)
  message(FATAL_ERROR "no imported DLL found in the headers of ${EXECUTABLE}")
endif()
set(systemDlls "^(kernel32|kernelbase|ntdll|msvcrt|ucrtbase|advapi32|user32|shell32|ole32|ws2_32|bcrypt|api-ms-win-[a-z0-9-]+)\\.dll$")
set(failures "")
foreach(line IN LISTS imports)
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" lowerDll)
  if(lowerDll MATCHES "${systemDlls}")
    message(STATUS "imports ${dll}")
  else()
    string(APPEND failures "imports ${dll}, which is not a system DLL\n")
  endif()
endforeach()

if(NOT headers MATCHES "Subsystem[ \t]+0+3[ \t]+\\(Windows CUI\\)")
  string(APPEND failures "is not a console program\n")
endif()

file(STRINGS ${EXECUTABLE} manifest REGEX "longPathAware")
if(NOT manifest MATCHES "<longPathAware[^>]*>true</longPathAware>")
  string(APPEND failures "has no manifest that makes it long-path aware\n")
endif()

# The version resource holds its texts in UTF-16LE: search for their bytes.
file(READ ${EXECUTABLE} executableBytes HEX)
foreach(expected "ProductName" "fbf2csv" "ProductVersion" "${VERSION}")
  string(HEX "${expected}" expectedBytes)
  string(REGEX REPLACE "(..)" "\\100" expectedUtf16 "${expectedBytes}")
  string(FIND "${executableBytes}" "${expectedUtf16}" found)
  if(found EQUAL -1)
    string(APPEND failures "has no text \"${expected}\" in its version resource\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${EXECUTABLE}:\n${failures}")
endif()
