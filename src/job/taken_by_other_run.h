#pragma once

#include "os/file_system.h"
#include "run/conversion_job.h"

namespace job {

// Whether the job's DAT file, missing at its DAT name, was taken by another
// run since the listing: the file the listing found (by its identity) is now
// at its archive name, or at a hand-over name of another run. A file that
// anyone else deleted or moved away was not; nor one whose identity the
// listing did not give.
[[nodiscard]] bool takenByOtherRun(os::FileSystem& files, const run::ConversionJob& job);

// The same for the file that the job found and locked at its DAT name, when
// the DAT name no longer names anything at the open that follows the lock.
[[nodiscard]] bool takenByOtherRun(os::FileSystem& files, const run::ConversionJob& job,
                                   const os::FileIdentity& found);

}  // namespace job
