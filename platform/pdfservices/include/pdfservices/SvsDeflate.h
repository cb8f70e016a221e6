// Deflate for page contents and cached resources, as zlib's compress2 writes it, with zlib's state kept by
// each thread between calls: making and freeing that state (a quarter of a megabyte, zeroed) for every
// page cost the pipeline more than the compression itself, and freeing it made the system flush every
// processor's address translations.
#pragma once

#include <string>
#include <string_view>

// Compresses in at level (1 to 9) into out, which is replaced (its storage is reused); false when zlib
// fails. The bytes are those compress2 gives at that level.
bool svsDeflate(std::string_view in, int level, std::string& out);
