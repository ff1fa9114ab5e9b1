/*
 * Turns a selected month index and year into the period data. AtualizarPeriodo chains TextoMes,
 * the upper-cased three-letter abbreviation, MesParaNumero and DiasNoMes into the archive name,
 * both dates and the period line. SelecionarMesAnterior sets the CNPJ and the month before it
 * clears Carregando, so the one recomputation sees every input.
 */
#include "exporter/export/Periodo.h"

#include <cstdio>
#include <ctime>

#include "exporter/database/untDados.h"
#include "exporter/settings/ArquivoConfig.h"
#include "exporter/strings/StrCon.h"

namespace pelorim {

namespace {

bool Bissexto(int ano) {
    return (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
}

int DiasNoMes(int ano, int mes) {
    static constexpr int kDias[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February gets 29 only in leap years: (2024, 2) gives 29 and (2023, 2) gives 28.
    return mes == 2 && Bissexto(ano) ? 29 : kDias[mes - 1];
}

}  // namespace

std::string MesParaNumero(std::string_view abreviacao) {
    for (std::size_t i = 0; i < kMeses.size(); ++i) {
        // Matches the first three letters of each name, so "MAR" finds "MARCO" and gives "03".
        if (kMeses[i].substr(0, 3) == abreviacao) {
            char numero[3];
            std::snprintf(numero, sizeof numero, "%02zu", i + 1);
            return numero;
        }
    }
    return {};
}

MesAno HojeLocal() {
    const std::time_t agora = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    // localtime_s takes its arguments in the reverse order of localtime_r.
    localtime_s(&local, &agora);
#else
    localtime_r(&agora, &local);
#endif
    return {local.tm_year + 1900, local.tm_mon + 1};
}

MesAno MesAnterior(MesAno hoje) {
    if (hoje.mes == 1)
        return {hoje.ano - 1, 12};
    return {hoje.ano, hoje.mes - 1};
}

bool EnvioPendente(MesAno hoje, const std::filesystem::path& fcfg) {
    // Strictly greater, so the month already recorded is not pending.
    return CarimboMes(hoje.ano, hoje.mes) > LerUltimoEnvio(fcfg);
}

std::string TextoData(const platform::firebird::Date& data) {
    char texto[32];
    std::snprintf(texto, sizeof texto, "%02d/%02d/%04d", data.day, data.month, data.year);
    return texto;
}

std::string ModeloPeriodo::TextoMes() const {
    if (IndiceMes < 0 || IndiceMes >= static_cast<int>(kMeses.size()))
        return {};
    return std::string(kMeses[static_cast<std::size_t>(IndiceMes)]);
}

std::string ModeloPeriodo::PastaMes() const {
    return TextoMes() + std::to_string(Ano);
}

std::string ModeloPeriodo::Competencia() const {
    return TextoMes() + " de " + std::to_string(Ano);
}

void ModeloPeriodo::Selecionar(MesAno mes_ano) {
    IndiceMes = mes_ano.mes - 1;
    Ano = mes_ano.ano;
}

void ModeloPeriodo::AtualizarPeriodo() noexcept {
    if (Carregando)
        return;
    try {
        // For IndiceMes 5 and Ano 2024, "JUNHO" gives "JUN" and then "06", so the dates run from
        // 01/06/2024 to 30/06/2024.
        const std::string abreviacao = StringCollection.Maiusculas(TextoMes().substr(0, 3));
        const std::string numero = MesParaNumero(abreviacao);
        // Written before the empty check, so a month outside the table still updates the name.
        NomeArquivo = numero + " - " + abreviacao + std::to_string(Ano) + " - " + CnpjEmpresa;
        if (numero.empty())
            return;  // no month selected: the dates stay as they were
        const int mes = std::stoi(numero);
        DataInicial = {Ano, mes, 1};
        DataFinal = {Ano, mes, DiasNoMes(Ano, mes)};
        LinhaPeriodo = "1 -Período: " + TextoData(DataInicial) + " a " + TextoData(DataFinal);
    } catch (...) {
        // The period line never reports an error; what was set before stays.
    }
}

void SelecionarMesAnterior(ModeloPeriodo& periodo, TdmDados& dados, MesAno hoje) {
    if (!dados.qrEmpresa.Active())
        dados.qrEmpresa.Open();
    // Read into a local first, so an exception from AsString leaves the model untouched.
    std::string cnpj = dados.qrEmpresa.AsString("CNPJ");
    periodo.CnpjEmpresa = std::move(cnpj);
    periodo.Selecionar(MesAnterior(hoje));
    periodo.Carregando = false;
    periodo.AtualizarPeriodo();
}

}  // namespace pelorim
