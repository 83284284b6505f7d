// Time limits and sizes of the update check.
#pragma once

#include <cstdint>

namespace vt::update {

// A version file of a few dozen bytes arrives in well under a second; this covers a slow proxy or
// name lookup and still ends a check whose server never answers or stops in the middle.
inline constexpr int kDownloadTimeoutMs = 30000;
// The published file is a few dozen bytes; a body this large is not a version file.
inline constexpr std::int64_t kVersionFileMaxBytes = 64 * 1024;
// The verdict stays on the window this long before it closes by itself.
inline constexpr int kUnloadMeDelayMs = 1000;
// A synchronous download looks for its outcome this often while it lets events run.
inline constexpr int kSynchronousWaitSliceMs = 50;

}  // namespace vt::update
