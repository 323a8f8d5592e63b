// How large one job may become on its way to a printer, on every route: the
// stream a writer makes with all its copies, and a document that is sent
// once for each copy. A small PDF with many copies can otherwise grow into
// gigabytes and take the background process down; such a job is refused
// with a sentence for the user, and the queue carries on with the next.
#pragma once

#include <cstdint>

#include "kern/fout.h"

namespace kavelo::printen {

// The most bytes one job may take, all copies together: as much as the
// images of one document may take in the rasteriser.
inline constexpr std::uint64_t kMaxOpdracht = std::uint64_t{256} << 20;

// The refusal of a job larger than kMaxOpdracht, the same on every route:
// a Weigering "Deze opdracht is te groot om te printen: ...".
kern::Fout TeGroot();

// Nothing when aantal copies (below 1 counts as 1) of a document of bytes
// bytes stay within kMaxOpdracht; else TeGroot().
kern::Fout Begrens(std::uint64_t bytes, std::int64_t aantal);

}  // namespace kavelo::printen
