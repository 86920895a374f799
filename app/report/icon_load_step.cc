/*
 * Decides whether a file's icon must be extracted, and reports what became of the file meanwhile.
 * A load peeks at the cache, reads the file's identity, runs the provider only when the cache
 * lacks an icon of that identity, then reads the identity again with a fresh revision under the
 * key's lock. Comparing both reads picks the outcome. Extraction runs outside that lock, and
 * committing the result is left to the caller.
 */
#include "app/report/icon_load_step.h"

#include <atomic>

#include "app/report/file_identity.h"
#include "app/report/icon_cache.h"
#include "app/report/icon_provider.h"
#include "app/report/pixbuf_pixels.h"
#include "platform/os/mutex.h"

namespace sarnovel {
namespace {

std::atomic<uint64_t> g_revision{0};

struct IconLoadStamp {
  FileIdentity identity;
  std::shared_ptr<TrackedIconRevision> tracked;
  uint64_t revision = 0;
};

// Identity and revision taken together under the key's lock: a later revision never holds an
// older identity than an earlier one of the same key.
IconLoadStamp TakeStamp(ReportIconCache& cache, const IconCacheKey& key, std::u16string_view path) {
  IconLoadStamp stamp;
  // The guard is declared after the shared pointer, so it unlocks before the mutex can be freed.
  std::shared_ptr<platform::Mutex> lock = cache.AcquireKeyLock(key);
  platform::MutexLock guard(*lock);
  stamp.identity = ReadFileIdentity(path);
  stamp.revision = NextIconRevision();
  stamp.tracked = cache.TrackRevision(key, stamp.revision);
  if (!stamp.tracked) {
    // With no place in the table, the cleared flag leads callers to Missing, so no pixels are
    // attached before LoadFileIcon sets Untracked.
    stamp.identity.exists = false;
    stamp.revision = 0;
  }
  return stamp;
}

// The provider's pixels, checked and made opaque when they carry no alpha at all.
std::shared_ptr<const RawIconPixels> Checked(std::shared_ptr<const RawIconPixels> pixels) {
  // The product is taken in size_t, since 65536 by 65536 would overflow int32_t.
  if (!pixels || pixels->width <= 0 || pixels->height <= 0 ||
      pixels->pixels.size() != static_cast<size_t>(pixels->width) * static_cast<size_t>(pixels->height)) {
    return nullptr;
  }
  for (uint32_t p : pixels->pixels) {
    // Above 0x00FFFFFF means a nonzero high byte: one such pixel, say 0x80404040, shows real alpha
    // and the image is returned unchanged.
    if (p > 0x00FFFFFFu) return pixels;
  }
  auto opaque = std::make_shared<RawIconPixels>(*pixels);
  MakeOpaqueWithoutAlpha(*opaque);
  return opaque;
}

// Each source has its own try block, so a throw or a bad image from the first still lets the small
// icon be tried.
std::shared_ptr<const RawIconPixels> Extract(FileIconProvider& provider, std::u16string_view path, int32_t pixel_size) {
  std::shared_ptr<const RawIconPixels> pixels;
  try {
    pixels = Checked(provider.LoadShellItemImage(path, pixel_size));
  } catch (...) {
    pixels = nullptr;
  }
  if (pixels) return pixels;
  try {
    return Checked(provider.LoadSmallFileIcon(path));
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

uint64_t NextIconRevision() {
  // fetch_add yields the old value, so the very first call draws 0 and draws again, returning 1; a
  // wrapped counter is handled the same way.
  uint64_t revision = g_revision.fetch_add(1, std::memory_order_relaxed);
  if (revision == 0) revision = g_revision.fetch_add(1, std::memory_order_relaxed);
  return revision;
}

IconLoadResult LoadFileIcon(ReportIconCache& cache, FileIconProvider& provider, std::u16string_view path,
                            int32_t pixel_size, bool com_ready) {
  const IconCacheKey key = MakeIconCacheKey(path, pixel_size);
  const CachedIconSnapshot snapshot = cache.Peek(key);
  const FileIdentity before = ReadFileIdentity(path);
  IconLoadResult result;
  IconLoadStamp stamp;
  if (!before.exists) {
    stamp = TakeStamp(cache, key, path);
    result.outcome = stamp.identity.exists ? IconLoadOutcome::Changed : IconLoadOutcome::Missing;
  } else if (snapshot.found && snapshot.identity.SameAs(before)) {
    stamp = TakeStamp(cache, key, path);
    // SameAs ignores exists, so a vanished file must be ruled out first.
    if (!stamp.identity.exists) {
      result.outcome = IconLoadOutcome::Missing;
    } else {
      result.outcome = stamp.identity.SameAs(before) ? IconLoadOutcome::Unchanged : IconLoadOutcome::Changed;
    }
  } else {
    std::shared_ptr<const RawIconPixels> pixels;
    if (com_ready) pixels = Extract(provider, path, pixel_size);
    stamp = TakeStamp(cache, key, path);
    if (!stamp.identity.exists) {
      result.outcome = IconLoadOutcome::Missing;
    } else if (stamp.identity.SameAs(before)) {
      result.outcome = pixels ? IconLoadOutcome::Loaded : IconLoadOutcome::NoImage;
      if (pixels) result.pixels = std::move(pixels);
    } else {
      result.outcome = IconLoadOutcome::Changed;
    }
  }
  // Comes last because it overrides whatever the branches chose.
  if (!stamp.tracked) result.outcome = IconLoadOutcome::Untracked;
  if (result.outcome != IconLoadOutcome::Loaded) result.pixels = nullptr;
  result.identity = stamp.identity;
  result.tracked = std::move(stamp.tracked);
  result.revision = stamp.revision;
  return result;
}

}  // namespace sarnovel
