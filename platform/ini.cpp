#include "platform/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include "platform/error.h"

namespace platform {
namespace {

// Only this many bytes of a line are looked at, so a file of one endless line costs no more
// memory than a normal one. Values are cut far earlier (kReadLimit).
constexpr std::size_t kLineLimit = 64 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

enum class Kind { kBlank, kOther, kSection, kKey };

struct LineInfo {
    Kind kind = Kind::kOther;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key lines: the trimmed value, not yet cut to kReadLimit
};

// What a line is. `text` is the line without its line ending; reading and writing both pass it
// through here, cut the same way, so they always agree on where a key is.
LineInfo Classify(std::string_view text, bool first_line) {
    text = text.substr(0, kLineLimit);
    if (first_line && text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());
    LineInfo info;
    const std::string_view trimmed = Trim(text);
    if (trimmed.empty()) {
        info.kind = Kind::kBlank;
    } else if (trimmed.front() == ';') {
        info.kind = Kind::kOther;
    } else if (trimmed.front() == '[') {
        info.kind = Kind::kSection;
        std::string_view name = trimmed.substr(1);
        info.name = Trim(name.substr(0, name.find(']')));
    } else if (const std::size_t eq = text.find('='); eq != std::string_view::npos) {
        info.kind = Kind::kKey;
        info.name = Trim(text.substr(0, eq));
        info.value = Trim(text.substr(eq + 1));
    }
    return info;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Calls `visit` with each line of the file (without its LF, at most kLineLimit bytes; the first
// line marked) until `visit` returns false. A CR before the LF stays: it is a blank, and blanks
// around names and values are dropped anyway. False when the file cannot be read.
template <class Visit>
bool ForEachLine(const std::filesystem::path& path, Visit visit) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    std::vector<char> buffer(64 * 1024);
    std::string line;
    bool pending = false;  // bytes seen since the last LF
    bool first = true;
    auto finish = [&]() {
        const bool more = visit(std::string_view(line), first);
        first = false;
        pending = false;
        line.clear();
        return more;
    };
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
        for (std::size_t i = 0; i < got; ++i) {
            if (buffer[i] == '\n') {
                if (!finish())
                    return true;
                continue;
            }
            if (line.size() < kLineLimit)
                line.push_back(buffer[i]);
            pending = true;
        }
        if (got < buffer.size())
            break;
    }
    if (std::ferror(file.get()))
        return false;
    if (pending)
        finish();
    return true;
}

std::optional<std::string> Lookup(const std::filesystem::path& path, std::string_view section,
                                  std::string_view key) {
    section = Trim(section);
    key = Trim(key);
    std::optional<std::string> found;
    bool inside = false;
    ForEachLine(path, [&](std::string_view text, bool first) {
        const LineInfo info = Classify(text, first);
        if (info.kind == Kind::kSection) {
            if (inside)
                return false;  // only the first section of the name counts
            inside = EqualNoCase(info.name, section);
        } else if (inside && info.kind == Kind::kKey && EqualNoCase(info.name, key)) {
            found = std::string(info.value.substr(0, IniFile::kReadLimit));
            return false;
        }
        return true;
    });
    return found;
}

bool ParseInteger(std::string_view text, int& result) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex)
        text.remove_prefix(2);
    if (text.empty())
        return false;
    const std::uint64_t base = hex ? 16 : 10;
    const std::uint64_t limit = hex ? 0xFFFFFFFFu : (negative ? 2147483648u : 2147483647u);
    std::uint64_t magnitude = 0;
    for (char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (hex && Lower(c) >= 'a' && Lower(c) <= 'f') {
            digit = static_cast<unsigned>(Lower(c) - 'a' + 10);
        } else {
            return false;
        }
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            return false;
    }
    // Hexadecimal is a bit pattern (0xFFFFFFFF is -1); decimal is in range by the limit.
    std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
    if (negative)
        bits = 0u - bits;
    result = static_cast<std::int32_t>(bits);
    return true;
}

[[noreturn]] void ThrowUnableToWrite(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    throw Error("Unable to write to " + (ec ? path : full).string());
}

void CheckName(bool ok, const std::filesystem::path& path, std::string_view what) {
    if (!ok) {
        throw Error("Cannot store that setting in " + path.string() + ": " + std::string(what));
    }
}

struct Span {
    std::size_t begin;
    std::size_t text;  // length without the line ending
    std::size_t eol;   // 0, 1 (LF) or 2 (CR LF)
};

std::vector<Span> SplitLines(std::string_view content) {
    std::vector<Span> lines;
    std::size_t pos = 0;
    while (pos < content.size()) {
        const std::size_t lf = content.find('\n', pos);
        if (lf == std::string_view::npos) {
            lines.push_back({pos, content.size() - pos, 0});
            break;
        }
        const bool cr = lf > pos && content[lf - 1] == '\r';
        lines.push_back({pos, lf - pos - (cr ? 1 : 0), cr ? 2u : 1u});
        pos = lf + 1;
    }
    return lines;
}

// The file's content with `key` of `section` set to `value`; see the header for the rules.
std::string Edit(std::string_view content, std::string_view section, std::string_view key,
                 std::string_view value) {
    const std::vector<Span> lines = SplitLines(content);
    std::string_view newline = "\r\n";
    for (const Span& line : lines) {
        if (line.eol != 0) {
            newline = line.eol == 2 ? "\r\n" : "\n";
            break;
        }
    }
    auto text = [&](std::size_t i) { return content.substr(lines[i].begin, lines[i].text); };

    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t header = kNone;
    std::size_t key_line = kNone;
    std::size_t last_filled = kNone;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LineInfo info = Classify(text(i), i == 0);
        if (header == kNone) {
            if (info.kind == Kind::kSection && EqualNoCase(info.name, section)) {
                header = i;
                last_filled = i;
            }
            continue;
        }
        if (info.kind == Kind::kSection)
            break;
        if (info.kind == Kind::kKey && EqualNoCase(info.name, key)) {
            key_line = i;
            break;
        }
        if (info.kind != Kind::kBlank)
            last_filled = i;
    }

    std::string new_line = std::string(key) + "=" + std::string(value);
    std::string out;
    out.reserve(content.size() + new_line.size() + section.size() + 8);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line_text = text(i);
        const std::string_view eol = content.substr(lines[i].begin + lines[i].text, lines[i].eol);
        if (i == key_line) {
            // Keep the key as the file spells it; only what follows '=' changes.
            out += line_text.substr(0, line_text.find('=') + 1);
            out += value;
            out += eol;
            continue;
        }
        out += line_text;
        if (i == last_filled && key_line == kNone) {
            out += eol.empty() ? newline : eol;
            out += new_line;
            out += newline;
        } else {
            out += eol;
        }
    }
    if (header == kNone) {
        if (!lines.empty() && lines.back().eol == 0)
            out += newline;
        out += "[";
        out += section;
        out += "]";
        out += newline;
        out += new_line;
        out += newline;
    }
    return out;
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads the whole of a regular file. False when it cannot be read; `exists` false when it is
// simply not there.
bool ReadWhole(const std::filesystem::path& path, std::string& content, bool& exists,
               struct stat& info) {
    Descriptor file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) {
        exists = false;
        return errno == ENOENT;
    }
    exists = true;
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t put = ::write(fd, data.data(), data.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// Puts `content` in place of `target` through a temporary file beside it. False on any failure,
// with the temporary file removed and `target` untouched.
bool Replace(const std::filesystem::path& target, std::string_view content, bool exists,
             const struct stat& info) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    std::random_device seed;
    std::mt19937_64 random(seed());
    Descriptor file;
    std::filesystem::path temporary;
    for (int attempt = 0; attempt < 100 && file.fd < 0; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        temporary = folder / ("." + target.filename().string() + "." + suffix + ".tmp");
        // A new file gets 0666 less the umask, as any newly created file would.
        file.fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                         exists ? 0600 : 0666);
        if (file.fd < 0 && errno != EEXIST)
            return false;
    }
    if (file.fd < 0)
        return false;
    bool ok = true;
    if (exists) {
        // Only root may give the file back to its owner; anyone else keeps ownership anyway.
        if (info.st_uid != ::geteuid() || info.st_gid != ::getegid()) {
            [[maybe_unused]] const int ignored = ::fchown(file.fd, info.st_uid, info.st_gid);
        }
        ok = ::fchmod(file.fd, info.st_mode & 07777) == 0;
    }
    ok = ok && WriteAll(file.fd, content) && ::fsync(file.fd) == 0;
    ok = (::close(file.fd) == 0) && ok;
    file.fd = -1;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

}  // namespace

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
    if (auto value = Lookup(path_, section, key))
        return std::move(*value);
    return std::string(fallback);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
    const std::optional<std::string> value = Lookup(path_, section, key);
    int result = 0;
    if (value && ParseInteger(*value, result))
        return result;
    return fallback;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    section = Trim(section);
    key = Trim(key);
    const auto no_break = [](std::string_view text) {
        return text.find_first_of("\r\n") == std::string_view::npos;
    };
    CheckName(!section.empty() && no_break(section) && section.find(']') == section.npos &&
                  section.size() + 2 <= kLineLimit,
              path_, "the section name must be one line without ']'");
    CheckName(!key.empty() && no_break(key) && key.find('=') == key.npos && key.front() != '[' &&
                  key.front() != ';' && key.size() + 1 <= kLineLimit,
              path_, "the key name must be one line without '=' and not start with '[' or ';'");
    CheckName(no_break(value), path_, "the value of " + std::string(key) + " holds a line break");

    // Through a symbolic link the file it points at is rewritten, and the link stays.
    std::filesystem::path target = path_;
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path_, ec))) {
        std::filesystem::path resolved = std::filesystem::weakly_canonical(path_, ec);
        if (!ec)
            target = std::move(resolved);
    }
    std::string content;
    bool exists = false;
    struct stat info {};
    if (!ReadWhole(target, content, exists, info))
        ThrowUnableToWrite(path_);
    if (!Replace(target, Edit(content, section, key, value), exists, info)) {
        ThrowUnableToWrite(path_);
    }
}

}  // namespace platform
