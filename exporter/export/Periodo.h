// The reporting period of a send: which month, its first and last day, the archive name.
//
// `ModeloPeriodo` is what the main window displays and the export run reads: the selected month
// (an index into the month table) and year, the shop's company number, and what
// `AtualizarPeriodo` computes from them — `DataInicial`, `DataFinal`, the archive name
// (`NomeArquivo`, "06 - JUN2024 - <CNPJ>") and the period line. The window owns one instance for
// the life of the program; nothing here touches a window or a file.
//
// `SelecionarMesAnterior` is the start of every run: it reads `CnpjEmpresa` from the sales
// database and selects the month before today's. Failure: a database error, or a null or missing
// CNPJ, escapes from it (a `platform::ConvertError` for the null) and leaves the model as it
// was. `AtualizarPeriodo` never raises.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/firebird/firebird.h"

namespace pelorim {

class TdmDados;

// The month list, in order (upper case, "MARCO" without a cedilla).
inline constexpr std::array<std::string_view, 12> kMeses = {
    "JANEIRO", "FEVEREIRO", "MARCO",    "ABRIL",   "MAIO",     "JUNHO",
    "JULHO",   "AGOSTO",    "SETEMBRO", "OUTUBRO", "NOVEMBRO", "DEZEMBRO"};

// "01" to "12" for "JAN" to "DEZ" (exact, case-sensitive); "" for anything else.
std::string MesParaNumero(std::string_view abreviacao);

// Today's calendar month on the local clock.
struct MesAno {
    int ano = 0;
    int mes = 0;  // 1 to 12
    friend bool operator==(const MesAno&, const MesAno&) = default;
};
MesAno HojeLocal();

// The month before `hoje` (December of the year before, in January).
MesAno MesAnterior(MesAno hoje);

// Whether the current month is later than the month stamp in the settings file `fcfg`.
bool EnvioPendente(MesAno hoje, const std::filesystem::path& fcfg);

// "dd/mm/yyyy".
std::string TextoData(const platform::firebird::Date& data);

struct ModeloPeriodo {
    // Month list and year field.
    int IndiceMes = 0;  // 0 = "JANEIRO"
    int Ano = 2016;
    // True from the window's creation until SelecionarMesAnterior; AtualizarPeriodo waits.
    bool Carregando = false;

    std::string CnpjEmpresa;
    platform::firebird::Date DataInicial;  // all zero until first computed
    platform::firebird::Date DataFinal;
    std::string NomeArquivo;                 // the archive name, without ".zip"
    std::string LinhaPeriodo = "Período: ";  // the period line

    // The month list's text ("JANEIRO").
    std::string TextoMes() const;
    // The month folder: month text and year digits ("JANEIRO2016").
    std::string PastaMes() const;
    // "JANEIRO de 2016".
    std::string Competencia() const;

    // Selects a calendar month (1 to 12) and year.
    void Selecionar(MesAno mes_ano);
    // Recomputes the dates, the archive name and the period line. Does nothing while
    // Carregando; never raises.
    void AtualizarPeriodo() noexcept;
};

// Reads CnpjEmpresa from the first row of TB_SPEDF_EMPRESA (opening qrEmpresa when closed),
// selects the month before `hoje`, clears Carregando and recomputes the period.
void SelecionarMesAnterior(ModeloPeriodo& periodo, TdmDados& dados, MesAno hoje);

}  // namespace pelorim
