#include "util/short_copy.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

namespace {

// Every size of each way of copying and past the largest, from a source that
// ends its allocation (a read past it is caught under AddressSanitizer) and at
// odd alignments, into a target between guard bytes: the bytes arrive in
// order, and no byte around them changes.
TEST(ShortCopy, CopiesEverySizeAndNothingAroundIt) {
  constexpr std::size_t kGuard = 16;
  for (std::size_t size = 0; size <= 48; ++size) {
    for (std::size_t offset : {0uz, 1uz, 5uz, 11uz}) {
      SCOPED_TRACE(testing::Message() << "size " << size << ", offset " << offset);
      auto source = std::make_unique<char[]>(offset + size);
      for (std::size_t n = 0; n < offset + size; ++n) {
        source[n] = static_cast<char>('A' + n % 26);
      }
      std::string target(kGuard + size + kGuard, '#');
      util::copyShort(target.data() + kGuard, source.get() + offset, size);
      EXPECT_EQ(target, std::string(kGuard, '#') + std::string(source.get() + offset, size) +
                            std::string(kGuard, '#'));
    }
  }
}

}  // namespace
