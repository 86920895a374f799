// Small pictures of image files: only regular PNG, JPEG, GIF and BMP files of at most 64 MiB,
// read without following links or waiting on special files, decoded by the loader of the type
// their name gives and scaled while decoding.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/report/icon_types.h"

namespace sarnovel {

inline constexpr uint64_t kMaxThumbnailFileBytes = 64ull * 1024 * 1024;
inline constexpr int kMaxThumbnailSourceSide = 16384;

// True for the MIME types thumbnails are made of.
bool IsThumbnailType(std::string_view mime_type);

// The picture fitted into side × side (aspect kept), or null: not a regular file, too large,
// over 16,384 pixels a side, not of `mime_type`, damaged or truncated.
std::shared_ptr<const RawIconPixels> LoadPictureThumbnail(const std::string& path, std::string_view mime_type,
                                                          int side);

}  // namespace sarnovel
