// Feeds arbitrary bytes to the package reader as a package file. Properties checked:
// - every result of `LerGz` is −1, 0 or within the request, and an end or a failure is sticky;
// - the bytes handed over do not depend on the size of the requests (one pass asks for sizes
//   taken from the input, the other for 16,384 bytes), nor does the result of `FecharGz`;
// - when zlib's own gzip decoding accepts the input as whole members back to back, the reader
//   hands over the same bytes and closes with 0.
// Inputs whose first byte is 0xA5 are not used as they are: the rest becomes the content of one
// to three valid members (header flags and compression level taken from the input), maybe
// followed by text that is not gzip, and the reader must give back exactly that content. Random
// bytes rarely keep a valid CRC, so this is what takes the fuzzer through whole members.
#include <stdlib.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/test_support.h"
#include "updater/gzip/untGz.h"

namespace {

const std::filesystem::path& File() {
    static const std::filesystem::path file =
        platform::testing::NewScratchFile("gzip_fuzz", "pacote.zip");
    return file;
}

struct Pass {
    std::string data;
    std::int32_t last = 0;
    std::int32_t close = 0;
};

// Reads the whole package; request sizes cycle through `sizes`.
Pass ReadAll(const std::vector<std::int32_t>& sizes) {
    std::string name;
    std::uint32_t time = 0;
    LeitorGz* reader = AbrirGz(File().string(), name, time);
    if (reader == nullptr)
        abort();
    Pass p;
    std::vector<char> buffer(16384);
    for (std::size_t i = 0;; ++i) {
        const std::int32_t want = sizes[i % sizes.size()];
        const std::int32_t n = LerGz(reader, buffer.data(), want);
        if (n < -1 || n > want)
            abort();
        if (n <= 0) {
            p.last = n;
            if (LerGz(reader, buffer.data(), want) != n)
                abort();
            break;
        }
        p.data.append(buffer.data(), static_cast<std::size_t>(n));
    }
    p.close = FecharGz(reader);
    return p;
}

// zlib's gzip decoding of whole members back to back; false when it does not accept the input.
bool ZlibMembers(std::string_view input, std::string& out) {
    if (input.empty())
        return false;
    z_stream s{};
    if (inflateInit2(&s, 16 + MAX_WBITS) != Z_OK)
        abort();
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    s.avail_in = static_cast<uInt>(input.size());
    std::vector<unsigned char> buffer(65536);
    bool ok = true;
    for (;;) {
        s.next_out = buffer.data();
        s.avail_out = static_cast<uInt>(buffer.size());
        const int rc = inflate(&s, Z_NO_FLUSH);
        out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - s.avail_out);
        if (out.size() > (1u << 24)) {
            ok = false;
            break;
        }
        if (rc == Z_STREAM_END) {
            if (s.avail_in == 0)
                break;
            inflateReset(&s);
            continue;
        }
        if (rc != Z_OK) {
            ok = false;
            break;
        }
    }
    inflateEnd(&s);
    return ok;
}

// A gzip member of `content` with the given header flags (0 to 0x1F) and compression level.
std::string Member(std::string_view content, int flags, int level) {
    std::string out = {'\x1f', '\x8b', '\x08', static_cast<char>(flags), 1, 2, 3, 4, 0, 3};
    if (flags & 0x04)
        out += std::string("\x05\0abcde", 7);
    if (flags & 0x08)
        out += std::string("nome", 5);
    if (flags & 0x10)
        out += std::string("comentario", 11);
    if (flags & 0x02)
        out += "\xff\xff";
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        abort();
    std::string packed(deflateBound(&z, static_cast<uLong>(content.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        abort();
    packed.resize(z.total_out);
    deflateEnd(&z);
    out += packed;
    const auto crc = static_cast<std::uint32_t>(crc32(
        0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    const auto size = static_cast<std::uint32_t>(content.size());
    for (std::uint32_t v : {crc, size}) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    return out;
}

void WriteInput(std::string_view input) {
    std::ofstream out(File(), std::ios::binary | std::ios::trunc);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (size >= 5 && data[0] == 0xA5) {
        const int members = 1 + data[1] % 3;
        const std::string_view content = input.substr(5);
        std::string package, expected;
        for (int i = 0; i < members; ++i) {
            const std::size_t from = content.size() * static_cast<std::size_t>(i) / members;
            const std::size_t to = content.size() * static_cast<std::size_t>(i + 1) / members;
            const std::string_view part = content.substr(from, to - from);
            package += Member(part, data[2 + i] & 0x1F, (data[2 + i] >> 5) + 1);
            expected += part;
        }
        if (data[1] & 0x80) {
            package += "trailing text";
            expected += "trailing text";
        }
        WriteInput(package);
        for (const std::vector<std::int32_t>& sizes :
             {std::vector<std::int32_t>{16384}, std::vector<std::int32_t>{1, 3, 1000}}) {
            const Pass p = ReadAll(sizes);
            if (p.data != expected || p.last != 0 || p.close != 0)
                abort();
        }
        return 0;
    }
    WriteInput(input);
    std::vector<std::int32_t> sizes;
    for (std::size_t i = 0; i < 4 && i < size; ++i)
        sizes.push_back(1 + static_cast<std::int32_t>(data[size - 1 - i]) * 37 % 16384);
    if (sizes.empty())
        sizes.push_back(1);

    const Pass small = ReadAll(sizes);
    const Pass whole = ReadAll({16384});
    if (small.data != whole.data || small.last != whole.last || small.close != whole.close)
        abort();

    std::string expected;
    if (ZlibMembers(input, expected) && (whole.data != expected || whole.close != 0))
        abort();
    return 0;
}
