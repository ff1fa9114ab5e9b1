// Reader of the small delimited configuration files ("sConfig.dat", "Config.dat").
//
// Only the first line of such a file counts. Each field, in order: characters with codes 1 to 32
// before it are skipped; a field that begins with a double quote ends at the next double quote
// followed by the delimiter, CR, LF or the end of the line, and its value is the text between
// the quotes (it may hold the delimiter; doubled quotes are not unescaped); without such a
// closing quote the value runs from the opening quote, which it keeps, to the end of the line;
// an unquoted field ends at the next delimiter or the end of the line. A value longer than its
// field's width (in characters: UTF-8 code points, a stray byte counting as one) is cut to the
// width, then its trailing spaces are removed. Fields the line does not reach are empty.
//
// `ReadFirstRecord` creates an empty file when none exists, as opening the data set did; it
// raises platform::Error when the file can neither be read nor created. A file without any line
// has no record (nullopt); an empty first line is a record whose fields are all empty. Only the
// first 1 MiB of the first line is looked at, so a hostile file cannot exhaust memory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::vector<std::string> ParseDelimitedLine(std::string_view line,
                                            const std::vector<std::size_t>& widths,
                                            char delimiter = ';');

std::optional<std::vector<std::string>> ReadFirstRecord(const std::filesystem::path& file,
                                                        const std::vector<std::size_t>& widths,
                                                        char delimiter = ';');

}  // namespace platform
