// SPDX-License-Identifier: GPL-2.0-or-later
// The card's bits as text: 0 and 1 in order, blanks, blank lines and # comments skipped, a saved
// listing's 128 after its heading; or eurochip's other saved forms, the hex dump and the JSON
// object (more in doc/internals.md).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

constexpr size_t kMaxCardBits = 4096;
// No card file is larger: 4096 bits in the widest of the forms (a saved JSON read-out naming
// every bit unstable) take about 30 KiB. A larger file is refused after this much is read.
constexpr size_t kMaxCardFileBytes = 1 << 20;

// name is only used in the message. On failure, error says what and where, bits is unchanged.
bool parse_card_text(const char* name, std::string_view text, std::vector<uint8_t>& bits,
                     std::string& error);
bool load_card_file(const char* path, std::vector<uint8_t>& bits, std::string& error);

} // namespace sim
