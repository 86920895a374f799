// The per-user virus-database store: each installed database is an immutable generation
// folder in ".versions", and the pointer file "current.generation" (with the previous one in
// "current.generation.bak") says which is active, so a reader never sees a half-installed
// database and the previous one stays available. Layout and crash behaviour:
// doc/virus-database-store.md.
//
// Paths are wide texts; a path is absolute when it begins with '/'. Below the store root no
// link is followed: ".staging", ".versions", a generation and its files are opened with
// O_NOFOLLOW (the root's own ancestors are taken as they are). Every change is written so
// that a crash or a power loss at any point leaves the previous or the new generation active.
// Nothing throws. Error codes are Windows error numbers, or 22 (invalid argument) and 1
// (refused). Writers run on one install run's thread; readers may run on any thread. Writers
// change the store through the file operations handed in (the real ones by default).
#pragma once

#include <cstdint>
#include <string>

#include "app/foundation/base/environment.h"
#include "app/virus/virus_db_file_ops.h"
#include "app/virus/virus_db_names.h"

namespace sarnovel::virus {

inline constexpr uint32_t kVirusDbInvalidArgument = 22;
inline constexpr uint32_t kVirusDbNotPermitted = 1;

// The environment's data folder + "/Orvantis/Brevalo/VirusWorker/database"; empty when that
// folder is unknown or not absolute.
std::u16string GetVirusDbRoot(const Environment& env);
// The environment's program folder + "/VirusWorker/database"; empty when unknown.
std::u16string GetLegacyVirusDbDir(const Environment& env);

// An absolute folder whose "main.cvd" is a regular file (not a link) of at least one byte.
bool IsValidVirusDbDir(const std::u16string& folder);
// A usable folder whose manifest reads back with an identity.
bool IsValidVirusDbDirWithManifest(const std::u16string& folder);

// True when one of the three fields was read non-empty; `out` is cleared first.
bool ReadVirusDbManifest(const std::u16string& folder, VirusDbManifest& out);
bool WriteVirusDbManifest(const std::u16string& folder, const VirusDbManifest& manifest,
                          VirusDbFileOps& ops = RealVirusDbFileOps());

// The accepted generation name held by the pointer file `pointer` inside `root`.
bool ReadGenerationPointer(const std::u16string& root, const std::u16string& pointer, std::u16string& name);
// The generation folder the pointer names when it is a usable generation, else empty.
std::u16string ResolveGenerationPointer(const std::u16string& root, const std::u16string& pointer);
// "current.generation", then "current.generation.bak", then `fallback` when usable; else empty.
// The store is the one of `env` (GetVirusDbRoot).
std::u16string ResolveActiveVirusDbDir(const Environment& env, const std::u16string& fallback);
// The same for the store at `root` (an empty root skips the pointers).
std::u16string ResolveActiveVirusDbDirIn(const std::u16string& root, const std::u16string& fallback);

// True when ".staging" no longer exists.
bool ResetVirusDbStaging(const std::u16string& root, uint32_t& error, VirusDbFileOps& ops = RealVirusDbFileOps());
// Moves ".staging/main.cvd" into a new finished generation with the manifest; true with its
// folder. The failure texts are the ones the installer logs and shows.
bool PrepareVirusDbGeneration(const std::u16string& root, const VirusDbManifest& manifest, std::u16string& generation,
                              std::u16string& error_text, VirusDbFileOps& ops = RealVirusDbFileOps());
// Points "current.generation" at the generation (keeping the previous one in the ".bak"),
// then prunes generations and removes temporaries of interrupted writes older than a day.
bool ActivateVirusDbGeneration(const std::u16string& root, const std::u16string& generation, std::u16string& error_text,
                               VirusDbFileOps& ops = RealVirusDbFileOps());
// Deletes a generation that neither pointer names (code 1 when one does, 22 when the folder
// is not directly inside the root's ".versions").
bool DiscardVirusDbGeneration(const std::u16string& root, const std::u16string& generation, uint32_t& error,
                              VirusDbFileOps& ops = RealVirusDbFileOps());
// Deletes every generation and pending folder in ".versions" that neither pointer names.
void PruneVirusDbGenerations(const std::u16string& root, VirusDbFileOps& ops = RealVirusDbFileOps());
// The folder lies directly inside the root's ".versions" (compared lexically) and has a
// generation name.
bool IsGenerationDirUnder(const std::u16string& root, const std::u16string& folder);

bool WriteNewFileFlushed(const std::u16string& path, const std::string& bytes, uint32_t& error,
                         VirusDbFileOps& ops = RealVirusDbFileOps());
// Temporary beside the target, flushed, renamed over it, folder flushed. With `keep_backup`
// the target is a pointer file: when it names a usable generation now, target + ".bak" is
// made to name that generation.
bool WriteFileAtomically(const std::u16string& target, const std::string& bytes, bool keep_backup, uint32_t& error,
                         VirusDbFileOps& ops = RealVirusDbFileOps());

}  // namespace sarnovel::virus
