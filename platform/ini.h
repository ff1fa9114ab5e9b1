// Settings files of sections and keys ("private profile" files, as Windows calls them).
//
// `IniFile` names a file; it holds no content. Every call opens the file, reads or rewrites it
// and closes it again, so a change made by another program is seen by the next call.
//
// Reading: a section starts at a line "[name]" (text after the closing bracket is ignored); a
// key is a line "name=value" inside a section; a line whose first non-blank character is ';' is
// a comment. Section and key names compare without regard to ASCII letter case; blanks (space,
// tab, CR, vertical tab, form feed) around names and values are ignored. A value is everything
// after the first '=' up to the end of its line, taken literally: quotes are not removed. Only the
// first section of a given name counts, and in it the first line of a given key. A value longer
// than `kReadLimit` bytes is cut to that length. Lines may end with CR LF or LF; a UTF-8 byte-order
// mark at the start is skipped; zero bytes and bytes that are not UTF-8 are ordinary characters. A
// missing or unreadable file, a missing section or key all give the caller's fallback; reading
// never raises.
//
// Writing replaces the value of an existing key (keeping its line's key spelling and the blanks
// before '='), or adds "key=value" after the last non-blank line of the key's section, or adds
// the section with the key at the end of the file. Every other byte of the file stays as it was.
// New lines take the file's own line ending (that of its first ended line); a new file gets
// CR LF. The new content goes to a temporary file in the same folder, which then replaces the
// original in one rename, so a failed write leaves the old file whole; through a symbolic link
// the file it points at is replaced. The original's permission bits are kept; a new file gets
// 0666 less the umask. A write the system refuses raises `platform::Error` "Unable to write to
// <full path>". A name or value the format cannot hold (a line break anywhere, ']' in a section
// name, '=' in a key name or one starting with '[' or ';', an empty name) raises
// `platform::Error` without touching the file; that message never repeats the value.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

class IniFile {
  public:
    // Longest value a read returns, in bytes.
    static constexpr std::size_t kReadLimit = 2047;

    explicit IniFile(std::filesystem::path path);

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) const;
    // Decimal with an optional sign, or hexadecimal after "0x" (a 32-bit pattern, so 0xFFFFFFFF
    // is -1); anything else, or a number out of range, gives `fallback`.
    int ReadInteger(std::string_view section, std::string_view key, int fallback) const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace platform
