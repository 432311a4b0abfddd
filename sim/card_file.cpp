#include "card_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

constexpr std::string_view kListingHeading = "Contenu de la telecarte Eurochip :";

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
    return std::string(name) + ", line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::string shown(unsigned char c)
{
    if (c >= 0x21 && c < 0x7F)
        return std::string("'") + char(c) + "'";
    char hex[8];
    snprintf(hex, sizeof hex, "0x%02x", c);
    return hex;
}

} // namespace

bool parse_card_text(const char* name, std::string_view text, std::vector<uint8_t>& bits,
                     std::string& error)
{
    if (text.find('\0') != std::string_view::npos) {
        error = std::string(name) + ": a binary file, not a card's bits as text";
        return false;
    }
    std::vector<uint8_t> read;
    size_t line_number = 0;
    while (!text.empty()) {
        line_number++;
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        std::string_view content = trim(line);
        if (content.empty() || content.front() == '#' || content == kListingHeading)
            continue;
        for (size_t i = 0; i < line.size(); i++) {
            const char c = line[i];
            if (is_blank(c))
                continue;
            if (c != '0' && c != '1') {
                error = where(name, line_number, i + 1) + ": unexpected character " + shown(c) +
                        " (a card file holds the digits 0 and 1)";
                return false;
            }
            if (read.size() == kMaxCardBits) {
                error = where(name, line_number, i + 1) + ": more than " +
                        std::to_string(kMaxCardBits) + " bits";
                return false;
            }
            read.push_back(c == '1');
        }
    }
    if (read.empty()) {
        error = std::string(name) + ": no bits (a card file holds 1 to " +
                std::to_string(kMaxCardBits) + " digits 0 and 1)";
        return false;
    }
    bits = std::move(read);
    return true;
}

bool load_card_file(const char* path, std::vector<uint8_t>& bits, std::string& error)
{
    FILE* file = fopen(path, "rbe");
    if (!file) {
        error = std::string(path) + ": " + strerror(errno);
        return false;
    }
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    const bool failed = ferror(file);
    const int reason = errno;
    fclose(file);
    if (failed) {
        error = std::string(path) + ": " + strerror(reason);
        return false;
    }
    return parse_card_text(path, text, bits, error);
}

} // namespace sim
