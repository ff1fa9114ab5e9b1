// The folder commands of the export run, done natively, and the names it may use on disk.
//
// The run creates and removes folders of the archive tree by name inside a working folder given
// as a Windows path text ("c:\mercanta\arquivos\JANEIRO2016\CFE\"), mapped onto the host with
// platform::MapPath. `CriarPasta` ("md") creates the folder; `RemoverPastaVazia` ("RD") removes
// it only when it holds nothing. Both match an existing folder's name without regard to letter
// case, and both report nothing: a missing working folder, an existing folder, a folder that is
// not empty or a name that is not allowed leave everything as it was — the run never looked at
// the outcome of these commands.
//
// Names taken from the sales database (terminal identifiers, document and cancellation file
// names) are used as at most one path component: `NomePermitido` refuses an empty name, ".",
// "..", and any name holding "\", "/" or a NUL byte, so nothing can reach outside the month's
// folder.
#pragma once

#include <string>
#include <string_view>

namespace pelorim {

// One plain path component: not empty, not "." or "..", without "\", "/" or NUL.
bool NomePermitido(std::string_view nome);

// The file-name part of a stored document path: the text after its last "\", "/" or ":".
std::string NomeDoArquivo(std::string_view caminho);

// "md nome" in the folder `pasta_windows`.
void CriarPasta(std::string_view pasta_windows, std::string_view nome);

// "RD nome" in the folder `pasta_windows`: removes the folder only when it is empty.
void RemoverPastaVazia(std::string_view pasta_windows, std::string_view nome);

}  // namespace pelorim
