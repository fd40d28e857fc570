#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "job/job_road.h"
#include "job/run_claims.h"
#include "os/file_system.h"

namespace job {

// What a job holds, declared in the reverse of the order in which it is
// given up when the job ends (members end last to first):
// 1. the claim on the CSV file ends while the CSV lock still holds the file
//    open, so that the system cannot yet have given its identity to another
//    file that a later job of the run would then take for it;
// 2. the handles close: the DAT and CSV files (already closed on the way to
//    the archive), then the CSV lock and the DAT lock, which are held until
//    the DAT file has reached the archive, so that no other run converts the
//    file or rewrites its CSV file meanwhile;
// 3. the turn on the DAT file passes on only after its lock has ended: the
//    next job of the run with this file (another name of it) would otherwise
//    find it locked and take that for another run.
struct JobHold {
  enum Slot : std::size_t { kDatLock, kCsvLock, kCsv, kDat, kSlots };
  // The handles are counted where the limit of jobs at once is made.
  static_assert(kSlots == kHandlesPerJob);

  os::OpenHandle& operator[](Slot slot) { return handles[slot]; }

  std::optional<IdentityClaims::Claim> datTurn;
  std::array<os::OpenHandle, kHandlesPerJob> handles;
  std::optional<IdentityClaims::Claim> csvClaim;
};

}  // namespace job
