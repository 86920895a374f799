// The cancel word of hashing and comparing: the walk's flag, which reads either the scan's
// atomic or a caller's plain u32 from the C interface. Only ever read.
#pragma once

#include "engine/src/fs/walk.h"

namespace sarnovel::hash {

using CancelWord = engine::CancelFlag;

}  // namespace sarnovel::hash
