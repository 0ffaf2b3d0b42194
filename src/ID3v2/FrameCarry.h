#pragma once

// Carrying a frame of an old tag into the version 3 tag the program writes.

#include <cstdint>
#include <string>
#include <string_view>

namespace kavrena {

struct CarriedFrame {
    std::string frame;   // the whole version 3 frame, header included
    std::string reason;  // set instead when the frame cannot be carried (UTF-8, Russian)
};

// `header` and `stored` are the frame as its tag holds it (after the whole tag's
// unsynchronisation is undone, for versions 2 and 3); `tagFlags` the tag header's flags.
CarriedFrame CarryFrame(std::uint8_t version, std::uint8_t tagFlags, std::string_view header,
                        std::string_view stored);

// The version 3 name of a frame stored under `id`; empty when version 3 has none.
std::string Version3Id(std::uint8_t version, std::string_view id);

// Undoes unsynchronisation: every FF 00 becomes FF.
std::string Resynchronised(std::string_view bytes);

}  // namespace kavrena
