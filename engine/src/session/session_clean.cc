// The session clean: the caller's indexes in order; the first failed removal ends the pass.
#include <unordered_set>

#include "engine/src/clean/guarded_removal.h"
#include "engine/src/core/handle_call.h"
#include "engine/src/session/session.h"

namespace sarnovel::engine {
namespace {

struct RowTarget {
  uint64_t index;
  std::u16string path;
  Snapshot snapshot;
};

// Clears the pass's cancel fields and says whether it was cancelled.
bool FinishSessionClean(sn_session* session) {
  platform::MutexLock lock(session->clean_mutex);
  return CleanPass(session).End();
}

sn_status EndClean(sn_session* session, sn_status result) {
  session->clean_result.store(result, std::memory_order_release);
  session->clean_state.store(EndStateOf(result), std::memory_order_release);
  return result;
}

// Checks every index before anything is removed; copies what each removal needs.
sn_status CollectTargets(sn_session* session, const uint64_t* indexes, uint64_t count, std::vector<RowTarget>* out) {
  platform::MutexLock lock(session->rows_mutex);
  std::unordered_set<uint64_t> seen;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t index = indexes[i];
    if (index >= session->rows.size()) return SN_INDEX_OUT_OF_RANGE;
    if (!seen.insert(index).second) return SN_INVALID_ARGUMENT;
    const SessionRow& row = session->rows[static_cast<size_t>(index)];
    // The snapshot is compared on the UTC time kept beside the ticks, so a time-zone change
    // between scan and clean does not make the file look changed.
    Snapshot snapshot{row.size, row.modified_utc, SnapshotClock::kUtcFileTime};
    snapshot.check_identity = true;
    snapshot.device = row.device;
    snapshot.inode = row.inode;
    out->push_back(RowTarget{index, row.path, snapshot});
  }
  return SN_OK;
}

}  // namespace

sn_status SessionStartClean(sn_session* session, const uint64_t* indexes, uint64_t count) {
  if (session == nullptr || (count > 0 && indexes == nullptr)) return SN_INVALID_ARGUMENT;
  if (session->busy.exchange(true, std::memory_order_acq_rel)) return SN_BUSY;
  BusyHold busy(session);
  if (session->scan_state.load() != SN_STATE_COMPLETED || session->mode.load() == 2) return SN_WRONG_STATE;
  if (session->clean_state.load() == SN_STATE_RUNNING) return SN_BUSY;

  bool began = false;
  try {
    std::vector<RowTarget> targets;
    const sn_status checked = CollectTargets(session, indexes, count, &targets);
    if (checked != SN_OK) return checked;
    {
      platform::MutexLock lock(session->clean_mutex);
      CleanPass(session).Begin();
    }
    session->targets.store(targets.size(), std::memory_order_release);
    session->cleaned.store(0, std::memory_order_release);
    session->clean_result.store(SN_OK, std::memory_order_release);
    session->clean_state.store(SN_STATE_RUNNING, std::memory_order_release);
    began = true;

    for (const RowTarget& target : targets) {
      if (session->clean_cancel.load(std::memory_order_acquire) != 0) break;
      if (!DeleteSnapshotPermanently(target.path, target.snapshot)) {
        return EndClean(session, PassResult(SN_FAILURE, FinishSessionClean(session), CancelRule::kFailureStandsAlone));
      }
      {
        platform::MutexLock lock(session->rows_mutex);
        session->rows[static_cast<size_t>(target.index)].cleaned = true;
      }
      session->cleaned.fetch_add(1, std::memory_order_acq_rel);
    }
    const bool cancelled = FinishSessionClean(session);
    return EndClean(session, PassResult(SN_OK, cancelled, CancelRule::kFailureStandsAlone));
  } catch (...) {
    if (!began) return SN_FAILURE;
  }
  try {
    FinishSessionClean(session);
  } catch (...) {
  }
  return EndClean(session, SN_FAILURE);
}

}  // namespace sarnovel::engine
