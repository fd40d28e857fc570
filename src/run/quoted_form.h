#pragma once

#include <string>
#include <string_view>

namespace run {

// Appends the quoted form of a text, as option messages show values: the
// text between double quotes, with a double quote or a backslash behind a
// backslash; printable characters unchanged in UTF-8; \a \b \f \n \r \t \v
// for their control characters; \xHH for any other character below U+0020
// and for U+007F; \uHHHH or, above U+FFFF, \UHHHHHHHH for any other
// non-printable character; and \xHH for each byte that is not part of valid
// UTF-8. Hex digits are lower case.
void appendQuoted(std::string& out, std::string_view text);

}  // namespace run
