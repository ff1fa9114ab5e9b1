// Unpacking of the updater's packages: single gzip files (RFC 1952) whatever their name says.
//
// Two layers. The reader (`AbrirGz`, `LerGz`, `FecharGz`) streams a package: it parses the gzip
// header itself, hands back the stored name and time, inflates the raw deflate data with zlib,
// checks every member's trailer (CRC-32 and ISIZE), follows members written back to back, and
// copies input that is not gzip through unchanged (an error page served in place of a package
// comes out as it is). `DescompactarGz` drives the reader and writes one output file into a
// folder, named after the stored name (or the package's name without its extension), with the
// stored time and the package file's attributes.
//
// Ownership: `AbrirGz` returns a reader owned by the caller until `FecharGz`, which always
// releases it and closes the package. Memory is fixed: a 16,384-byte input buffer, zlib's inflate
// state, and in `DescompactarGz` a 16,384-byte copy buffer; the package is never held whole.
//
// Failure: the reader reports through return values (see each function). `DescompactarGz`
// raises `EGZipError`, whose `Code` (1 to 6) says what failed and whose message is a fixed
// English prefix followed by the file path concerned. After a failure the output file stays as
// far as it was written; the package is already closed when the error is raised.
//
// On POSIX:
// - "Attributes" are the permission bits (0777). An existing output is made writable by its owner
//   before it is replaced; at the end it takes the package file's permission bits.
// - The stored time becomes the output's modification time after a round trip through the
//   two-second local date/time form, so an odd second is rounded down to the even one below;
//   the access time is not touched. When there is no usable stored time (no gzip header at all,
//   or a time that form cannot hold: before 1980 or after 2107 in local time, which includes the
//   0 of writers that store no time) the modification time is left as the writing made it.
// - A read failure while input is being copied through unchanged is a read failure like any
//   other: the bytes already copied stay, then `LerGz` gives −1 and `DescompactarGz` code 4.
// - Closing the output file can be where a delayed write error shows; a failing close after a
//   complete copy therefore counts as a write failure (code 5), never as success.
// - The share modes of the original platform do not exist here. Two of their effects are kept
//   on purpose: a folder cannot be opened as a package (code 2), and an output path that names
//   the package file itself is refused (code 1) instead of truncating the package being read.
// - Only the last component of a stored name is used (everything up to its last '\', '/' or ':'
//   is dropped; empty means absent), so nothing lands outside the folder; a name that is "." or
//   ".." cannot be a file and fails like any output that cannot be created (code 1), without
//   anything being touched.
#pragma once

#include <cstdint>
#include <string>

#include "platform/error.h"

// The run time's input/output error; its own error number stays 0 for the gzip errors.
class EInOutError : public platform::Error {
  public:
    explicit EInOutError(const std::string& mensagem, int codigoErro = 0)
        : platform::Error(mensagem), ErrorCode(codigoErro) {}
    int ErrorCode;
};

// Raised by `DescompactarGz`. Code and message prefix:
//   1 "Error creating " + output path          4 "Error reading from " + package path
//   2 "Error opening " + package path          5 "Error writing to " + output path
//   3 "Error closing " + package path          6 "Error changing attributes " + output path
class EGZipError : public EInOutError {
  public:
    EGZipError(std::int32_t codigo, const std::string& caminho);
    std::int32_t Code;
};

// The reader's state, one per open package (defined in untGz.cpp).
struct LeitorGz;

// Opens `caminho` and reads the first gzip header. Returns nullptr when the path is empty, the
// file cannot be opened (or is a folder) or memory cannot be obtained. Otherwise `nome` is the
// stored file name (bytes as stored; empty when the header holds none) and `hora` the stored
// MTIME (seconds since 1970-01-01 UTC; 0 when there is none). A bad header does not fail the
// open: the first `LerGz` reports it.
LeitorGz* AbrirGz(const std::string& caminho, std::string& nome, std::uint32_t& hora);

// Places up to `quantidade` bytes of unpacked data in `buffer`. Returns the number placed (1 to
// `quantidade`), 0 at the end of the data, −1 on a data error (bad header, bad deflate data,
// trailer mismatch) or a read error. Bytes produced before a failure are returned first; the
// failure comes with the next call. Data that stops before its final block returns what it
// produced, then 0: that failure shows only in `FecharGz`. A `quantidade` of 0 or less places
// nothing and returns 0.
std::int32_t LerGz(LeitorGz* leitor, void* buffer, std::int32_t quantidade);

// Releases the reader and closes the package, always. Returns 0 when all went well, the reader's
// status when it is negative (zlib's values: −1 read error, −3 data error, −5 data cut short...),
// else −1 when closing the file failed. nullptr gives −1.
std::int32_t FecharGz(LeitorGz* leitor);

// Unpacks the package `pacote` into the folder `pasta`, which is used as a prefix exactly as
// passed (so it ends with a path separator). Raises `EGZipError`.
void DescompactarGz(const std::string& pacote, const std::string& pasta);
