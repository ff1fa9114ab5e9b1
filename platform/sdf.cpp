/*
 * Turns the first line of a delimited file into one string per field. Each string is cut to a
 * width counted in UTF-8 characters and has its trailing spaces removed. ReadFirstRecord creates a
 * missing file, then reads bytes up to the first CR or LF within a byte limit. It passes that line
 * to ParseDelimitedLine, which walks it once with a single position and hands each raw value to
 * Finish.
 */
#include "platform/sdf.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/error.h"

namespace platform {
namespace {

// 1 MiB, that is 1,048,576 bytes: the first line is read no further than this.
constexpr std::size_t kLineLimit = 1 << 20;

// Byte length of the first `width` characters of `text` (UTF-8 code points; a byte that does
// not start a well-formed sequence counts as one character).
std::size_t PrefixBytes(std::string_view text, std::size_t width) {
    std::size_t pos = 0;
    for (std::size_t chars = 0; chars < width && pos < text.size(); ++chars) {
        // Lead bytes C2–DF, E0–EF and F0–F4 announce 2, 3 or 4 bytes. Any other byte counts as
        // one, as does a sequence cut short by the end or by a byte that does not continue it.
        // Example: "\xff\xfe" is two characters and a lone "\xc3" is one.
        const auto lead = static_cast<unsigned char>(text[pos]);
        std::size_t len = 1;
        if (lead >= 0xC2 && lead <= 0xDF) {
            len = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            len = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            len = 4;
        }
        if (pos + len > text.size())
            len = 1;
        for (std::size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(text[pos + k]) & 0xC0) != 0x80) {
                len = 1;
                break;
            }
        }
        pos += len;
    }
    return pos;
}

std::string Finish(std::string_view value, std::size_t width) {
    value = value.substr(0, PrefixBytes(value, width));
    // The cut comes first and then only spaces are stripped: "1234567 9" at width 8 gives "1234567
    // ", then "1234567".
    while (!value.empty() && value.back() == ' ')
        value.remove_suffix(1);
    return std::string(value);
}

}  // namespace

std::vector<std::string> ParseDelimitedLine(std::string_view line,
                                            const std::vector<std::size_t>& widths,
                                            char delimiter) {
    // Values start empty, so fields the line never reaches stay empty.
    std::vector<std::string> values(widths.size());
    std::size_t pos = 0;
    bool line_done = false;
    for (std::size_t field = 0; field < widths.size() && !line_done; ++field) {
        // NUL is kept as text, and bytes of 0x80 and above are never skipped.
        while (pos < line.size() && line[pos] >= 1 && static_cast<unsigned char>(line[pos]) <= 32) {
            ++pos;
        }
        if (pos >= line.size())
            break;
        std::string_view value;
        if (line[pos] == '"') {
            std::size_t close = std::string_view::npos;
            for (std::size_t j = pos + 1; j < line.size(); ++j) {
                // A quote closes only before the delimiter, CR, LF or the end, so in "a"b";2 the
                // middle quote is text.
                if (line[j] == '"' && (j + 1 == line.size() || line[j + 1] == delimiter ||
                                       line[j + 1] == '\r' || line[j + 1] == '\n')) {
                    close = j;
                    break;
                }
            }
            if (close == std::string_view::npos) {
                value = line.substr(pos);
                line_done = true;
            } else {
                value = line.substr(pos + 1, close - pos - 1);
                pos = close + 1;
                if (pos < line.size() && line[pos] == delimiter) {
                    ++pos;
                } else {
                    // A CR, an LF or the end after the closing quote ends the whole line.
                    line_done = true;
                }
            }
        } else {
            const std::size_t end = line.find(delimiter, pos);
            if (end == std::string_view::npos) {
                value = line.substr(pos);
                line_done = true;
            } else {
                value = line.substr(pos, end - pos);
                pos = end + 1;
            }
        }
        values[field] = Finish(value, widths[field]);
    }
    return values;
}

std::optional<std::vector<std::string>> ReadFirstRecord(const std::filesystem::path& file,
                                                        const std::vector<std::size_t>& widths,
                                                        char delimiter) {
    std::ifstream in(file, std::ios::binary);
    // An existing file that cannot be opened raises with the system's reason; only a missing one
    // is created.
    if (!in) {
        std::error_code ec;
        if (std::filesystem::exists(file, ec)) {
            throw Error("Cannot read " + file.string() + ": " + std::strerror(errno));
        }
        // Opening the file as a data set creates it empty when it is missing.
        std::ofstream create(file, std::ios::binary | std::ios::app);
        if (!create)
            throw Error("Cannot create " + file.string() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    std::string line;
    char c;
    bool any = false;
    while (line.size() < kLineLimit && in.get(c)) {
        // This marks that a byte was read, which tells an empty file (no record) from one that
        // starts with a line end (a record of empty fields).
        any = true;
        if (c == '\r' || c == '\n')
            break;
        line.push_back(c);
    }
    // Only a read error sets bad; end of file is taken as the end of the line.
    if (in.bad())
        throw Error("Cannot read " + file.string());
    if (!any)
        return std::nullopt;
    return ParseDelimitedLine(line, widths, delimiter);
}

}  // namespace platform
