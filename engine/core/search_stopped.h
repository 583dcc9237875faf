#pragma once

namespace quendrix {

/// Thrown out of a search whose stop flag was raised.
struct SearchStopped {};

}  // namespace quendrix
