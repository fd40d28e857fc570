#include "job/run_claims.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using job::IdentityClaims;

TEST(IdentityClaims, AFileHasOneHolderUntilItsClaimEnds) {
  IdentityClaims claims(run::threadPerJob());
  {
    auto first = claims.tryClaim({7, 42}, "in/R1.DAT");
    ASSERT_TRUE(first);
    auto second = claims.tryClaim({7, 42}, "in/r1.dat");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "in/R1.DAT") << "the holder is named";
    EXPECT_TRUE(claims.tryClaim({7, 43}, "in/R2.DAT")) << "another file";
    EXPECT_TRUE(claims.tryClaim({8, 42}, "in/R3.DAT")) << "the same index on another volume";
  }
  EXPECT_TRUE(claims.tryClaim({7, 42}, "in/r1.dat"));
}

// The second of two jobs with one file waits for the first to end, however
// long that takes; then it has the file.
TEST(IdentityClaims, ATurnComesWhenTheHolderEnds) {
  IdentityClaims claims(run::threadPerJob());
  std::optional<IdentityClaims::Claim> first = claims.claimInTurn({7, 42}, "in/A.DAT");
  std::atomic<bool> secondHasIt = false;
  std::thread second([&] {
    IdentityClaims::Claim turn = claims.claimInTurn({7, 42}, "in/B.DAT");
    secondHasIt = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(secondHasIt) << "given while the first still held it";
  first.reset();
  second.join();
  EXPECT_TRUE(secondHasIt);
  EXPECT_TRUE(claims.tryClaim({7, 42}, "in/C.DAT")) << "the second's turn ended with it";
}

// A claim on a file that stays behind its job outlives the job while the
// file keeps its name; once the name is gone, the identity is free again.
TEST(IdentityClaims, AnEndedClaimStandsWhileItsFileKeepsItsName) {
  static bool named = true;
  IdentityClaims claims([](const std::string& path, const os::FileIdentity&) {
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
