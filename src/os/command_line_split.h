#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace os {

// Splits a Windows command line into arguments: blanks and TABs separate
// outside double quotes; a double quote switches quoting; 2n backslashes
// before a double quote give n backslashes, 2n+1 give n and a plain double
// quote; other backslashes are plain; inside quotes, two double quotes give
// one plain double quote and end the quoted stretch.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

}  // namespace os
