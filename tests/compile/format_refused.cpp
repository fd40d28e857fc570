// Calls of a format that does not fit its operands: each one must fail to
// compile. The `format_refused` tests compile this file once per call
// (REFUSED=1, 2, ...); REFUSED=0 is a call that fits and must compile, so
// that a failure of the others is the check's and not the file's.
#include "run/notice_stream.h"

void probe(run::NoticeStream& out) {
#if REFUSED == 0
  out.notice("%s: %d", "text", 1);
#elif REFUSED == 1
  out.notice("%s %s", "a placeholder without operand");
#elif REFUSED == 2
  out.notice("%s", "an operand", "without placeholder");
#elif REFUSED == 3
  out.notice("%d", "a text for a number");
#elif REFUSED == 4
  out.notice("50%");
#endif
}
