// Calls of a format that does not fit its operands: each one must fail to
// compile. The `format_refused` tests compile this file once per call
// (REFUSED=1, 2, ...); REFUSED=0 is a call that fits and must compile, so
// that a failure of the others is the check's and not the file's.
#include <string>

#include "run/format.h"

void probe(std::string& out) {
#if REFUSED == 0
  run::appendFormatted(out, "%s: %d", "text", 1);
#elif REFUSED == 1
  run::appendFormatted(out, "%s %s", "a placeholder without operand");
#elif REFUSED == 2
  run::appendFormatted(out, "%s", "an operand", "without placeholder");
#elif REFUSED == 3
  run::appendFormatted(out, "%d", "a text for a number");
#elif REFUSED == 4
  run::appendFormatted(out, "50%");
#endif
}
