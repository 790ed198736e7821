// Brotli (RFC 7932) expansion of a complete stream held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "mistlane/result.hpp"

namespace mistlane::shell::brotli {

// The content table's entries are small pages; a stream that claims to
// expand beyond this is treated as corrupt rather than filling memory.
inline constexpr std::size_t default_output_limit = std::size_t{16} << 20;

// Expands `stream`, which must be exactly one whole Brotli stream: a
// truncated stream, bytes after the end of the stream, a malformed stream or
// an expansion longer than `output_limit` are errors.
result<std::string> expand(std::span<const std::uint8_t> stream, std::size_t output_limit = default_output_limit);

}  // namespace mistlane::shell::brotli
