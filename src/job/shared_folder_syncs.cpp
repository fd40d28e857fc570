#include "job/shared_folder_syncs.h"

namespace job {

os::FileResult<> SharedFolderSyncs::syncFolder(const std::string& path) {
  std::unique_lock lock(guard_);
  Folder& folder = folders_[path];
  // The sync that covers this job is the first to start from now on.
  const std::uint64_t mine = folder.started + 1;
  ++folder.waiting[mine];
  while (folder.finished < mine) {
    if (folder.running || folder.started >= mine) {
      finished_.wait(lock);
      continue;
    }
    // No sync runs and none has started since this job asked: it starts
    // its own, for every job waiting for it.
    folder.started = mine;
    folder.running = true;
    lock.unlock();
    os::FileResult<> result = files_.syncFolder(path);
    lock.lock();
    folder.running = false;
    folder.finished = mine;
    const auto waiters = folder.waiting.extract(mine);
    folder.outcomes.insert_or_assign(mine, Outcome{std::move(result), waiters.mapped()});
    finished_.notify_all();
  }
  return takeOutcome(folder, mine);
}

std::size_t SharedFolderSyncs::jobsInSync(const std::string& path) {
  const std::lock_guard lock(guard_);
  const auto folder = folders_.find(path);
  if (folder == folders_.end()) return 0;
  std::size_t jobs = 0;
  for (const auto& [sync, waiting] : folder->second.waiting) jobs += waiting;
  for (const auto& [sync, outcome] : folder->second.outcomes) jobs += outcome.takers;
  return jobs;
}

os::FileResult<> SharedFolderSyncs::takeOutcome(Folder& folder, std::uint64_t sync) {
  const auto outcome = folder.outcomes.find(sync);
  os::FileResult<> result = outcome->second.result;
  if (--outcome->second.takers == 0) folder.outcomes.erase(outcome);
  return result;
}

}  // namespace job
