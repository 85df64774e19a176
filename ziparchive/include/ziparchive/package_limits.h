// What every reader of a package (a mod package or a texture pack) accepts of its entries, by the
// uncompressed sizes they declare. The mod library's installer refuses a package beyond them; the
// renderer's texture-pack loader leaves such entries out, so a pack loaded from the Game editor,
// or a stored package replaced after it was installed, meets the same bounds.
#pragma once

#include <cstdint>

namespace quorix::zip {

// One entry.
inline constexpr uint64_t kMaxPackageEntryBytes = 256ull << 20;
// All entries of one package together.
inline constexpr uint64_t kMaxPackageBytes = 512ull << 20;
// A JSON entry: a manifest, a texture pack's database.
inline constexpr uint64_t kMaxPackageJsonBytes = 256ull << 10;

} // namespace quorix::zip
