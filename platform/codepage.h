// Conversion between the programs' UTF-8 text and Windows-1252 bytes.
//
// Some stored formats are defined as single-byte code-page bytes (the hexadecimal message of the
// settings file); on disk those bytes are Windows-1252, while text inside the programs is UTF-8.
// Both directions are total: they never raise and never fail.
//
// `Cp1252ToUtf8` maps every byte to one character. The five bytes Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters U+0081, U+008D, U+008F, U+0090
// and U+009D, as Windows maps them, so any byte string survives a round trip.
// `Utf8ToCp1252` turns each character into its byte; a character Windows-1252 cannot hold
// becomes '?', and so does each maximal ill-formed piece of the input (a stray continuation
// byte, a truncated sequence, an overlong form, a surrogate, a code point above U+10FFFF).
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string Utf8ToCp1252(std::string_view utf8);
std::string Cp1252ToUtf8(std::string_view cp1252);

}  // namespace platform
