#pragma once
// Zeroing of secret text before its memory is released.

#include <cstddef>
#include <string>

namespace velto {

// Overwrites the whole allocated buffer (capacity, not size) and empties the text. The volatile
// stores keep the compiler from dropping writes to a buffer that is about to be freed.
inline void secure_wipe(std::string& text) noexcept {
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.capacity(); ++i) bytes[i] = 0;
    text.clear();
}

}  // namespace velto
