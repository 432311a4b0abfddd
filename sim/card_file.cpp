// SPDX-License-Identifier: GPL-2.0-or-later
#include "card_file.h"

#include "language.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <strings.h>

namespace sim {

namespace {

constexpr std::string_view kListingHeading = "Contenu de la telecarte Eurochip :";
constexpr size_t kListingBits = 128; // a saved listing's, a hex dump's, a saved result's

// The carriage return counts as blank so that files with CRLF line ends parse; the newline does
// not, as lines are split on it.
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view line)
{
    while (!line.empty() && is_blank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && is_blank(line.back()))
        line.remove_suffix(1);
    return line;
}

std::string where(const char* name, size_t line, size_t column)
{
    return formatted(_("%s, line %zu, column %zu"), name, line, column);
}

// The unsigned parameter keeps a byte such as 0xE9 from widening to a negative int and printing as
// 0xffffffe9.
std::string shown(unsigned char c)
{
    if (c >= 0x21 && c < 0x7F)
        return std::string("'") + char(c) + "'";
    char hex[8];
    snprintf(hex, sizeof hex, "0x%02x", c);
    return hex;
}

constexpr size_t kHexDigits = 32; // a read-out of 128 bits, 4 to a digit

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Each digit's 4 bits, high bit first; false at the first that is no hex digit.
bool hex_bits(std::string_view digits, std::vector<uint8_t>& bits)
{
    for (char c : digits) {
        const int v = hex_value(c);
        // Bits of the digits before the bad one stay in the vector, so callers pass a scratch one.
        if (v < 0)
            return false;
        for (int shift = 3; shift >= 0; shift--)
            bits.push_back((v >> shift) & 1);
    }
    return true;
}

// The one line that is not blank or a comment, when there is exactly one.
bool single_line(std::string_view text, std::string_view& only)
{
    size_t lines = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view content = trim(text.substr(0, end));
        // At the last line without a newline, end is npos and end + 1 would wrap to 0: nothing
        // would be removed and the loop would never finish.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (content.empty() || content.front() == '#')
            continue;
        if (++lines > 1)
            return false;
        only = content;
    }
    return lines == 1;
}

bool is_hex_dump(std::string_view text, std::string_view& digits)
{
    if (!single_line(text, digits) || digits.size() != kHexDigits)
        return false;
    for (char c : digits)
        if (hex_value(c) < 0)
            return false;
    return true;
}

// Only the first character that is not blank decides, so a comment line ahead of the brace keeps
// the text from being read as JSON.
bool starts_as_json(std::string_view text)
{
    for (char c : text) {
        if (c == '{')
            return true;
        if (!is_blank(c) && c != '\n')
            return false;
    }
    return false;
}

// The line and column (from 1) of the byte at offset.
std::string where_offset(const char* name, std::string_view text, size_t offset)
{
    const std::string_view before = text.substr(0, offset);
    const size_t last = before.rfind('\n');
    const size_t line = 1 + size_t(std::count(before.begin(), before.end(), '\n'));
    return where(name, line, last == std::string_view::npos ? offset + 1 : offset - last);
}

bool parse_json_card(const char* name, std::string_view text, std::vector<uint8_t>& bits,
                     std::string& error)
{
    nlohmann::json card;
    try {
        card = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // e.byte counts from 1 and may be one past the end when the text ends too early; a line
        // end has no column of its own, so the file is named instead.
        if (e.byte < 1 || e.byte > text.size())
            error = formatted(_("%s: not JSON, it ends too early (%s)"), name, e.what());
        else if (text[e.byte - 1] == '\n')
            error = formatted(_("%s: not JSON, at the end of line %zu (%s)"), name,
                              size_t(1 + std::count(text.begin(), text.begin() + e.byte - 1, '\n')), e.what());
        else
            error = formatted(_("%s: not JSON (%s)"), where_offset(name, text, e.byte - 1).c_str(), e.what());
        return false;
    } catch (const nlohmann::json::exception& e) {
        // Well formed, but beyond what the reader holds: a number too large, say.
        error = formatted(_("%s: not JSON that can be read here (%s)"), name, e.what());
        return false;
    }
    if (!card.is_object()) {
        error = formatted(_("%s: a JSON card is an object with \"bits\" or \"hex\""), name);
        return false;
    }
    std::vector<uint8_t> read;
    // A result eurochip saved holds the whole card's read-out, or none (no card, no port).
    const bool saved = card.contains("format") && card["format"] == "eurochip-result";
    if (card.contains("bits")) {
        const nlohmann::json& field = card["bits"];
        if (!field.is_string()) {
            error = formatted(_("%s: a JSON card has its \"bits\" as a string of 0 and 1"), name);
            return false;
        }
        for (char c : field.get_ref<const std::string&>()) {
            if (c != '0' && c != '1') {
                error = formatted(_("%s: a JSON card has only 0 and 1 in \"bits\", not %s"), name, shown(c).c_str());
                return false;
            }
            read.push_back(c == '1');
            if (read.size() > kMaxCardBits)
                break;
        }
    } else if (card.contains("hex")) {
        const nlohmann::json& field = card["hex"];
        if (!field.is_string() || !hex_bits(field.get_ref<const std::string&>(), read)) {
            error = formatted(_("%s: a JSON card has its \"hex\" as a string of hexadecimal digits"), name);
            return false;
        }
    } else {
        error = formatted(_("%s: a JSON card has \"bits\" or \"hex\""), name);
        return false;
    }
    if (read.empty() || read.size() > kMaxCardBits) {
        error = formatted(_("%s: a JSON card holds 1 to %zu bits"), name, size_t(kMaxCardBits));
        return false;
    }
    if (saved && read.size() != kListingBits) {
        error = formatted(_("%s: a JSON card saved by eurochip holds %zu bits, this one %zu"), name, kListingBits,
                          read.size());
        return false;
    }
    bits = std::move(read);
    return true;
}

// A line that starts as the heading's first word and is not the heading.
bool is_other_heading(std::string_view content)
{
    const std::string_view word = kListingHeading.substr(0, kListingHeading.find(' '));
    return content.size() >= word.size() && strncasecmp(content.data(), word.data(), word.size()) == 0 &&
           content != kListingHeading;
}

} // namespace

bool parse_card_text(const char* name, std::string_view text, std::vector<uint8_t>& bits,
                     std::string& error)
{
    if (text.find('\0') != std::string_view::npos) {
        error = formatted(_("%s: a binary file, not a card's bits as text"), name);
        return false;
    }
    if (starts_as_json(text))
        return parse_json_card(name, text, bits, error);
    std::string_view digits;
    if (is_hex_dump(text, digits)) {
        std::vector<uint8_t> read;
        hex_bits(digits, read);
        bits = std::move(read);
        return true;
    }
    std::vector<uint8_t> read;
    size_t line_number = 0;
    bool listing = false; // the heading was there: a saved listing, of 128 bits
    while (!text.empty()) {
        line_number++;
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        std::string_view content = trim(line);
        const size_t column = size_t(content.data() - line.data()) + 1;
        if (content == kListingHeading && (listing || !read.empty())) {
            error = formatted(_("%s: a saved listing has its heading once, before its bits"),
                              where(name, line_number, column).c_str());
            return false;
        }
        if (is_other_heading(content)) {
            error = formatted(_("%s: not the heading of a saved listing (%s)"), where(name, line_number, column).c_str(),
                              std::string(kListingHeading).c_str());
            return false;
        }
        listing = listing || content == kListingHeading;
        if (content.empty() || content.front() == '#' || content == kListingHeading)
            continue;
        for (size_t i = 0; i < line.size(); i++) {
            const char c = line[i];
            if (is_blank(c))
                continue;
            if (c != '0' && c != '1') {
                error = formatted(_("%s: unexpected character %s (a card file holds the digits 0 and 1)"),
                                  where(name, line_number, i + 1).c_str(), shown(c).c_str());
                return false;
            }
            if (read.size() == kMaxCardBits) {
                error = formatted(_("%s: more than %zu bits"), where(name, line_number, i + 1).c_str(),
                                  size_t(kMaxCardBits));
                return false;
            }
            read.push_back(c == '1');
        }
    }
    if (read.empty() && !listing) {
        error = formatted(_("%s: no bits (a card file holds 1 to %zu digits 0 and 1)"), name, size_t(kMaxCardBits));
        return false;
    }
    if (listing && read.size() < kListingBits) {
        error = formatted(_("%s: a saved listing cut short: %zu bits of its %zu"), name, read.size(), kListingBits);
        return false;
    }
    if (listing && read.size() > kListingBits) {
        error = formatted(_("%s: a saved listing of %zu bits, more than its %zu"), name, read.size(), kListingBits);
        return false;
    }
    bits = std::move(read);
    return true;
}

bool load_card_file(const char* path, std::vector<uint8_t>& bits, std::string& error)
{
    // In the words eurochip has for its --compare file too.
    FILE* file = fopen(path, "rbe");
    if (!file) {
        error = formatted(_("cannot open %s (%s)"), path, strerror(errno));
        return false;
    }
    std::string text;
    char chunk[4096];
    size_t got;
    // One byte more than a card file can hold tells a file too large (or /dev/zero) at once.
    while (text.size() <= kMaxCardFileBytes && (got = fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    const bool failed = ferror(file);
    const int reason = errno;
    fclose(file);
    if (failed) {
        error = formatted(_("cannot read %s (%s)"), path, strerror(reason));
        return false;
    }
    if (text.size() > kMaxCardFileBytes) {
        error = formatted(_("%s: larger than %zu KiB, which no card file is"), path, kMaxCardFileBytes >> 10);
        return false;
    }
    return parse_card_text(path, text, bits, error);
}

} // namespace sim
