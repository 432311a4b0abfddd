// SPDX-License-Identifier: GPL-2.0-or-later
// The card file reader on any bytes: 1 to 4096 bits of 0 and 1, or a refusal naming the byte's
// line and column (or the file), the bits left as they were; from a file, the same answer.
#include "card_file.h"
#include "memory_file.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kName[] = "card.txt";
const std::vector<uint8_t> kUntouched = {2}; // no bit is 2

[[noreturn]] void broken(const char* what, const std::string& error)
{
    fprintf(stderr, "card file reader: %s (message: \"%s\")\n", what, error.c_str());
    abort();
}

// The byte at line and column (from 1), or -1 when there is none.
int byte_at(std::string_view text, size_t line, size_t column)
{
    size_t start = 0;
    for (size_t n = 1; n < line; n++) {
        const size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            return -1;
        start = end + 1;
    }
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
        end = text.size();
    if (column < 1 || column > end - start)
        return -1;
    return static_cast<unsigned char>(text[start + column - 1]);
}

// How the message shows a refused byte: 'x' when printable, 0x.. otherwise.
std::string shown(int c)
{
    char text[8];
    if (c >= 0x21 && c < 0x7F)
        snprintf(text, sizeof text, "'%c'", c);
    else
        snprintf(text, sizeof text, "0x%02x", c);
    return text;
}

// The first byte that is not blank opens a JSON object.
bool looks_like_json(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && text[first] == '{';
}

void check_refusal(std::string_view text, const std::string& error)
{
    const bool binary = text.find('\0') != std::string_view::npos;
    const bool json = !binary && looks_like_json(text);
    const std::string whole = std::string(kName) + ": ";
    if (error.starts_with(whole + "a binary file")) {
        if (!binary)
            broken("a text file refused as binary", error);
        return;
    }
    if (binary)
        broken("a binary file refused for another reason", error);
    if (error.starts_with(whole + "no bits"))
        return;
    if (error.starts_with(whole + "a saved listing ")) {
        if (json || text.find("Contenu de la telecarte Eurochip :") == std::string_view::npos)
            broken("a refusal as a saved listing of a text without its heading", error);
        return;
    }
    if (error.starts_with(whole + "not JSON, it ends too early") || error.starts_with(whole + "not JSON, at the end of line ") ||
        error.starts_with(whole + "not JSON that can be read here") || error.starts_with(whole + "a JSON card ")) {
        if (!json)
            broken("a refusal as JSON of a text that is no JSON object", error);
        return;
    }

    size_t line = 0, column = 0;
    int used = 0;
    const std::string format = std::string(kName) + ", line %zu, column %zu: %n";
    if (sscanf(error.c_str(), format.c_str(), &line, &column, &used) != 2 || used == 0)
        broken("a refusal that names no line and column", error);
    const int c = byte_at(text, line, column);
    if (c < 0)
        broken("a line and column outside the file", error);
    const std::string_view reason = std::string_view(error).substr(size_t(used));
    if (reason.starts_with("not JSON (")) {
        if (!json)
            broken("a refusal as JSON of a text that is no JSON object", error);
    } else if (json) {
        broken("a JSON text refused as bits", error);
    } else if (reason.starts_with("more than 4096 bits")) {
        if (c != '0' && c != '1')
            broken("too many bits, at a byte that is no digit", error);
    } else if (reason.starts_with("not the heading of a saved listing") ||
               reason.starts_with("a saved listing has its heading once")) {
        if (c != 'C' && c != 'c')
            broken("a heading refused at a byte that does not start one", error);
    } else if (reason.starts_with("unexpected character ")) {
        if (c == '0' || c == '1' || c == ' ' || c == '\t' || c == '\r')
            broken("a digit or a blank refused", error);
        if (!reason.substr(sizeof "unexpected character " - 1).starts_with(shown(c)))
            broken("the message shows another byte than the one at its line and column", error);
    } else {
        broken("a refusal for no known reason", error);
    }
}

void check_accepted(std::string_view text, const std::vector<uint8_t>& bits)
{
    if (bits.empty() || bits.size() > sim::kMaxCardBits)
        broken("a card of 0 or more than 4096 bits accepted", std::to_string(bits.size()));
    // At most 4 bits a digit: a hex dump's or a JSON card's "hex".
    size_t digits = 0;
    for (char c : text)
        digits += isxdigit(static_cast<unsigned char>(c)) != 0;
    if (4 * digits < bits.size())
        broken("more bits than digits", std::to_string(bits.size()));
    for (uint8_t bit : bits)
        if (bit > 1)
            broken("a bit that is neither 0 nor 1", std::to_string(bit));
}

// The same bytes through load_card_file, from a file in memory.
void check_same_from_a_file(std::string_view text, bool accepted, const std::vector<uint8_t>& bits,
                            const std::string& error)
{
    const int fd = memory_file("card", text);
    if (fd < 0)
        return;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    std::vector<uint8_t> loaded = kUntouched;
    std::string load_error;
    const bool load_accepted = sim::load_card_file(path.c_str(), loaded, load_error);
    close(fd);
    if (load_accepted != accepted || loaded != (accepted ? bits : kUntouched))
        broken("read from a file, another answer", load_error);
    if (!accepted && load_error != path + error.substr(sizeof kName - 1))
        broken("read from a file, another message", load_error);
}

} // namespace

bool accepts(std::string_view text)
{
    std::vector<uint8_t> bits;
    std::string error;
    return sim::parse_card_text(kName, text, bits, error);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> bits = kUntouched;
    std::string error;
    const bool accepted = sim::parse_card_text(kName, text, bits, error);
    if (accepted) {
        check_accepted(text, bits);
    } else {
        if (bits != kUntouched)
            broken("bits changed by a refusal", error);
        check_refusal(text, error);
    }
    check_same_from_a_file(text, accepted, bits, error);
    return 0;
}
