#include "job/run_claims.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

using job::IdentityClaims;

// The calling thread's number, where a thread's state can be read.
long threadNumber() {
#if defined(__linux__)
  return static_cast<long>(syscall(SYS_gettid));
#else
  return 0;
#endif
}

// Whether the thread sleeps in the kernel: a thread that waits for its turn
// does. Where a thread's state cannot be read, a thread on its way to the
// wait is taken as there once it has been let run a while.
bool isAsleep([[maybe_unused]] long thread) {
#if defined(__linux__)
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string text;
  std::getline(stat, text);
  const std::size_t end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
#else
  static int yields = 0;
  std::this_thread::yield();
  return ++yields % 1000 == 0;
#endif
}

TEST(IdentityClaims, AFileHasOneHolderUntilItsClaimEnds) {
  IdentityClaims claims(run::threadPerJob());
  {
    auto first = claims.tryClaim({7, 42}, "in/R1.DAT", "out/R1.csv");
    ASSERT_TRUE(first);
    auto second = claims.tryClaim({7, 42}, "in/r1.dat", "out/r1.csv");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "in/R1.DAT") << "the holder is named";
    EXPECT_TRUE(claims.tryClaim({7, 43}, "in/R2.DAT", "out/R2.csv")) << "another file";
    EXPECT_TRUE(claims.tryClaim({8, 42}, "in/R3.DAT", "out/R3.csv"))
        << "the same index on another volume";
  }
  EXPECT_TRUE(claims.tryClaim({7, 42}, "in/r1.dat", "out/r1.csv"));
}

// The second of two jobs with one file waits for the first to end, however
// long that takes; then it has the file.
TEST(IdentityClaims, ATurnComesWhenTheHolderEnds) {
  IdentityClaims claims(run::threadPerJob());
  std::optional<IdentityClaims::Claim> first = claims.claimInTurn({7, 42}, "in/A.DAT");
  std::atomic<bool> secondHasIt = false;
  std::atomic<long> secondThread = -1;
  std::thread second([&] {
    secondThread = threadNumber();
    IdentityClaims::Claim turn = claims.claimInTurn({7, 42}, "in/B.DAT");
    secondHasIt = true;
  });
  // The second is let go on until it has the file or sleeps in its wait.
  while (secondThread == -1) std::this_thread::yield();
  while (!secondHasIt && !isAsleep(secondThread)) std::this_thread::yield();
  EXPECT_FALSE(secondHasIt) << "given while the first still held it";
  first.reset();
  second.join();
  EXPECT_TRUE(secondHasIt);
  EXPECT_TRUE(claims.tryClaim({7, 42}, "in/C.DAT", "out/C.csv"))
      << "the second's turn ended with it";
}

// A claim on a file that stays behind its job outlives the job while the
// file keeps its name; once the name is gone, the identity is free again.
TEST(IdentityClaims, AnEndedClaimStandsWhileItsFileKeepsItsName) {
  bool named = true;
  IdentityClaims claims([&named](const std::string& path, const os::FileIdentity&) {
    return named && path == "out/R1.csv";
  });
  { auto first = claims.tryClaim({7, 42}, "in/R1.DAT", "out/R1.csv"); }
  auto refused = claims.tryClaim({7, 42}, "in/r1.dat", "out/r1.csv");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "in/R1.DAT");
  named = false;
  EXPECT_TRUE(claims.tryClaim({7, 42}, "in/R2.DAT", "out/R2.csv"));
}

}  // namespace
