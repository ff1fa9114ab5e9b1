// Sample sales database for tests, the demo and benchmarks.
//
// `GerarBase` creates a new embedded database holding TB_SPEDF_EMPRESA (one row, the given
// company number) and TBVENDAS with all its columns, filled for one month: per terminal a run of
// CF-e documents (model "59", fiscal module 'MFE', access keys with the module's 9-digit serial
// at positions 23-31 and the 6-digit number at 32-37, files "AD" + key + ".xml") or of NFC-e
// documents (model "60", 'NFCE', 3-digit series at 23-25 and 9-digit number at 26-34, files
// key + "-nfe.xml"), with plausible XML of a few KB and valid check digits. Among them: cancelled
// sales with their cancellation documents, gaps in the numbering, rows a few days before and
// after the month, rows with a null TIPO and rows without any electronic document. Rows whose
// TIPO is set start with a null ECF (the export's update fills it); rows with a null TIPO carry
// their terminal already. The same options always give the same database.
//
// `GerarAuxiliar` creates the auxiliary database with TBVERSOES, one row per update package.
//
// Failure: an existing output file is refused (nothing is overwritten); bad options and database
// errors raise `platform::Error` with a clear message. A half-made database is removed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/firebird/firebird.h"

namespace gerarbase {

struct Opcoes {
    std::filesystem::path saida;
    int mes = 0;
    int ano = 0;
    int terminais = 2;
    int documentos = 100;  // sales documents of the month, per terminal
    std::string cnpj = "12345678000195";
    std::optional<std::filesystem::path> auxiliar;
};

// Parses "--saida ARQ.fdb --mes MM/AAAA [--terminais N] [--documentos N] [--cnpj 14DIGITOS]
// [--auxiliar AUX.fdb]". Raises platform::Error (with the usage) on anything else.
Opcoes LerArgumentos(const std::vector<std::string>& argumentos);
extern const char* const kUso;

struct Resumo {
    int vendas = 0;      // sales rows of the month with a document
    int canceladas = 0;  // of which cancelled (with a cancellation document)
    int fora_do_periodo = 0;
    int tipo_nulo = 0;
    int sem_documento = 0;
    std::vector<std::string> terminais;  // terminal identifiers, in order
};

Resumo GerarBase(const Opcoes& opcoes);
void GerarAuxiliar(const std::filesystem::path& arquivo);

// The tables, as the shop's installation has them (for tests that build their own rows).
void CriarTabelasVendas(platform::firebird::Transaction& transacao);
void CriarTabelaVersoes(platform::firebird::Transaction& transacao);

// Check digit (modulus 11, weights 2 to 9 from the right) of the first 43 digits of a key.
char DigitoChave(std::string_view chave43);
// 44-digit keys. `aamm` is year (2 digits) and month; `codigo` the random part.
std::string ChaveCfe(std::string_view cnpj, int ano, int mes, std::string_view serie_sat,
                     int numero, int codigo);
std::string ChaveNfce(std::string_view cnpj, int ano, int mes, int serie, std::int64_t numero,
                      int codigo);

}  // namespace gerarbase
