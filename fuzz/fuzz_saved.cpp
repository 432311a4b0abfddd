// SPDX-License-Identifier: GPL-2.0-or-later
// The saved read-out parser (--compare's input) on any bytes. It accepts 128 digits 0 and 1,
// or refuses with a reason; the forms eurochip writes of those digits read back the same, and
// a file of the same bytes gets the same answer.
#include "linux/sauvegarde.h"
#include "memory_file.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

constexpr size_t kMostFromAFile = 65536; // larger is refused for its size alone
using Digits = std::string;              // 128 of them

[[noreturn]] void broken(const char* what, std::string_view detail)
{
    fprintf(stderr, "saved read-out parser: %s (%.*s)\n", what, int(detail.size()), detail.data());
    abort();
}

// The answer on text: the digits, or empty with *reason set.
Digits parse(std::string_view text, const char** reason)
{
    char kept[128];
    memset(kept, '2', sizeof kept); // no digit is 2
    *reason = nullptr;
    if (!LireTexteSauvegarde(text.data(), text.size(), kept, reason))
        return {};
    return Digits(kept, sizeof kept);
}

// The listing as eurochip writes it, with the line end given.
std::string listing(const Digits& digits, const char* end)
{
    std::string text = std::string(end) + end + "  Contenu de la telecarte Eurochip :";
    for (size_t n = 0; n < 128; n++) {
        if (n % 32 == 0)
            text += end;
        if (n % 4 == 0)
            text += ' ';
        if (n % 8 == 0)
            text += ' ';
        text += digits[n];
    }
    return text + end + end;
}

std::string hex(const Digits& digits)
{
    std::string text;
    for (size_t i = 0; i < 128; i += 4) {
        const int v = (digits[i] - '0') << 3 | (digits[i + 1] - '0') << 2 | (digits[i + 2] - '0') << 1 | (digits[i + 3] - '0');
        text += "0123456789abcdef"[v];
    }
    return text + "\n";
}

void check_accepted(std::string_view text, const Digits& digits)
{
    if (digits.find_first_not_of("01") != std::string::npos)
        broken("accepted, with a place that is no digit 0 or 1", digits);
    size_t hex_digits = 0;
    for (char c : text)
        hex_digits += isxdigit(static_cast<unsigned char>(c)) != 0;
    if (hex_digits < 32)
        broken("128 bits from fewer than 32 digits", text);
    const char* reason;
    for (const std::string& form : {listing(digits, "\n"), listing(digits, "\r\n"), hex(digits),
                                    "{\"bits\":\"" + digits + "\",\"verdict\":\"read\"}\n"})
        if (parse(form, &reason) != digits)
            broken("the digits accepted do not read back from eurochip's own form of them", form);
}

// The same bytes through LireSauvegarde, from a file in memory.
void check_same_from_a_file(std::string_view text, const Digits& digits, const char* reason)
{
    if (text.size() > kMostFromAFile)
        return;
    const int fd = memory_file("saved", text);
    if (fd < 0)
        return;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    char kept[128];
    memset(kept, '2', sizeof kept);
    const char* file_reason = nullptr;
    const bool accepted = LireSauvegarde(path.c_str(), kept, &file_reason) == Sauvegarde::Lue;
    close(fd);
    if (accepted != !digits.empty() || (accepted && Digits(kept, sizeof kept) != digits))
        broken("read from a file, another answer", file_reason ? file_reason : "accepted");
    if (!accepted && strcmp(file_reason, reason) != 0)
        broken("read from a file, another reason", file_reason);
}

} // namespace

bool accepts(std::string_view text)
{
    const char* reason;
    return !parse(text, &reason).empty();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const char* reason;
    const Digits digits = parse(text, &reason);
    if (!digits.empty())
        check_accepted(text, digits);
    else if (!reason || !*reason)
        broken("refused without a reason", text);
    check_same_from_a_file(text, digits, reason);
    return 0;
}
