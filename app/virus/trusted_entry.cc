/*
 * Accepts entries owned by root or the effective user, unwritable by group or others.
 */
#include "app/virus/trusted_entry.h"

#include <unistd.h>

namespace sarnovel::virus {

bool IsTrustedEntry(const struct stat& st) {
  return (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace sarnovel::virus
