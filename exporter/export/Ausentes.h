// Missing document numbers of one terminal, cut out of the names of its exported files.
//
// After the export run has written a terminal's files, `VerificarAusentes` lists the "*.xml"
// files of the terminal's three CF-e folders and three NFC-e folders, takes each name's number
// window (CF-e: 6 characters from position 34, NFC-e: 8 from position 27, 1-based; a
// cancellation file, named "c" + access key + ".xml", has its window one place further for NFC-e
// and one place nearer for CF-e, so both reach the document number in the key) and gives, per
// document kind, every integer lying strictly between two neighbouring numbers.
//
// Numbers are compared as integers, so widths and leading zeros do not matter; duplicates give no
// gap. A window that is not a number (a name too short, letters) is skipped with a line in the
// control log instead of ending the send. A folder that does not exist (the run removes empty
// ones) contributes nothing. Nothing here raises for what it finds on disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pelorim {

struct ModeloPeriodo;

// Appends the number of each "*.xml" file of `pasta` (in name order) to `numeros`; model 59 or
// 60, offset as in the table above. Logs "Passo x" for an existing folder, "Passo Y" per file
// and a line naming each file whose window is not a number.
void ListarNumeros(const std::filesystem::path& pasta, int modelo, int deslocamento,
                   std::vector<std::int64_t>& numeros, std::vector<std::string>& controle);

// The gaps of `numeros` (any order): each missing integer, ascending, as plain decimal text.
std::vector<std::string> CalcularAusentes(std::vector<std::int64_t> numeros);

struct AusentesTerminal {
    std::vector<std::string> cfe;   // mmAusentes
    std::vector<std::string> nfce;  // mmAusentesX
};

// The missing numbers of `terminal` in the month folder of `periodo`. A terminal identifier
// that is not one plain name has no folders, hence no numbers.
AusentesTerminal VerificarAusentes(const ModeloPeriodo& periodo, std::string_view terminal,
                                   std::vector<std::string>& controle);

}  // namespace pelorim
