/*
 * Checks the whole command line before anything is opened, then runs either the send or the
 * communication test and turns the outcome into an exit code: 2 for bad usage, 1 for failure or a
 * caught exception, 0 otherwise. VisorTexto sends the send's display callbacks to two streams: log
 * lines go to saida, and wait texts and the one size announcement go to erros. Enviar builds the
 * settings, configuration, data module, connection and period in that order. An optional month
 * replaces the default selection before TEnvioMensal runs.
 */
#include "exporter/shell/cli/Cli.h"

#include <exception>
#include <optional>
#include <ostream>
#include <string_view>

#include "exporter/database/untDados.h"
#include "exporter/export/Envio.h"
#include "exporter/export/Periodo.h"
#include "exporter/service/ConfiguracaoServico.h"
#include "exporter/service/untDM.h"
#include "exporter/settings/ArquivoConfig.h"
#include "platform/firebird/firebird.h"
#include "platform/paths.h"
#include "platform/program_settings.h"

namespace pelorim {

namespace {

// Printed to erros for every command-line error except an unreadable month, which gets its own
// message.
constexpr std::string_view kUso =
    "uso: pelorim-cli enviar [--mes MM/AAAA]\n"
    "     pelorim-cli testar\n";

class VisorTexto : public VisorEnvio {
  public:
    VisorTexto(std::ostream& saida, std::ostream& erros) : saida_(saida), erros_(erros) {}
    void EscreveNoMemo(std::string_view linha) override { saida_ << linha << std::endl; }
    void TextoAguarde(std::string_view texto) override { erros_ << texto << std::endl; }
    // The hooks fire for the request body and again for the reply; the first start is the
    // archive's.
    void InicioTransferencia(std::int64_t tamanho) override {
        // Zero-size starts are skipped, and the flag lets only one start through per VisorTexto;
        // Enviar makes one per run.
        if (tamanho > 0 && !anunciado_) {
            anunciado_ = true;
            erros_ << "Enviando " << tamanho << " bytes" << std::endl;
        }
    }
    // Progress and end are ignored, so the run prints a single size line and no progress stream.
    void ProgressoTransferencia(std::int64_t) override {}
    void FimTransferencia() override {}

  private:
    std::ostream& saida_;
    std::ostream& erros_;
    bool anunciado_ = false;
};

// "MM/AAAA" with a month from 1 to 12 and a four-digit year.
std::optional<MesAno> LerMes(std::string_view texto) {
    // Length and slash are checked first: "1/2016" has 6 bytes and is refused here, not by the
    // digit test.
    if (texto.size() != 7 || texto[2] != '/')
        return std::nullopt;
    // Every non-slash byte must be a digit, so the std::stoi below always gets four digits and
    // cannot throw.
    for (std::size_t i : {0u, 1u, 3u, 4u, 5u, 6u}) {
        if (texto[i] < '0' || texto[i] > '9')
            return std::nullopt;
    }
    const int mes = (texto[0] - '0') * 10 + (texto[1] - '0');
    // "01/2016" gives mes 1 from the first two bytes and ano 2016 from the last four.
    const int ano = std::stoi(std::string(texto.substr(3)));
    // "13/2016" fails on the month and "05/1899" on the year; the caller reports either as an
    // invalid month.
    if (mes < 1 || mes > 12 || ano < 1900)
        return std::nullopt;
    return MesAno{ano, mes};
}

int Enviar(std::optional<MesAno> mes, std::ostream& saida, std::ostream& erros) {
    const platform::ProgramSettings settings("Pelorim");
    // The product folder is applied first, ahead of every reader below that takes these settings.
    settings.ApplyProductFolder();
    const ConfiguracaoServico servico = LerConfiguracaoServico(settings);
    const ConfigEnvio config = LerConfig();
    TdmDados dados(settings);

    VisorTexto visor(saida, erros);
    // visor is declared before tdm, so it is destroyed after it and outlives the pointer tdm was
    // given.
    const Tdm tdm(TfrmConecta(servico, &visor));
    // The same date drives the default period and EnviarArquivos, so both agree on which month is
    // "today".
    const MesAno hoje = HojeLocal();
    ModeloPeriodo periodo;
    periodo.Carregando = true;
    SelecionarMesAnterior(periodo, dados, hoje);
    // Without --mes the default chosen above stays; with it the explicit month replaces it and the
    // period is recomputed.
    if (mes) {
        periodo.Selecionar(*mes);
        periodo.AtualizarPeriodo();
    }
    // The period line goes to erros so saida keeps only log lines and the final result.
    erros << periodo.LinhaPeriodo << std::endl;

    TEnvioMensal envio(dados, tdm, periodo, config, visor);
    const ResultadoEnvio resultado = envio.EnviarArquivos(hoje, CaminhoFcfg());
    // Only Falhou falls through to the shared failure message and exit code 1.
    switch (resultado) {
        case ResultadoEnvio::SemTerminal:
            erros << "Nenhum terminal com documentos no período: nada a enviar." << std::endl;
            return 0;
        case ResultadoEnvio::Concluido:
            saida << "Arquivo: "
                  << platform::MapPath("c:\\Mercanta\\Arquivos\\" + periodo.NomeArquivo + ".zip")
                         .string()
                  << std::endl;
            saida << "Ausentes CF-e: " << envio.Registro().AusentesCfe << std::endl;
            saida << "Ausentes NFC-e: " << envio.Registro().AusentesNfce << std::endl;
            return 0;
        case ResultadoEnvio::Falhou:
            break;
    }
    erros << "O envio não foi concluído; o mês não foi marcado como enviado." << std::endl;
    return 1;
}

// Reads only the service configuration: no product folder, data module or period is set up for the
// test.
int Testar(std::ostream& saida) {
    const platform::ProgramSettings settings("Pelorim");
    const Tdm tdm{LerConfiguracaoServico(settings)};
    const std::string mensagem = TestarComunicacao(tdm);
    saida << mensagem << std::endl;
    // rfind at position 0 is a prefix test, so success means the reply starts with "Comunicação
    // OK".
    return mensagem.rfind("Comunicação OK", 0) == 0 ? 0 : 1;
}

}  // namespace

int PelorimCli(const std::vector<std::string>& argumentos, std::ostream& saida,
               std::ostream& erros) {
    std::optional<MesAno> mes;
    if (argumentos.empty()) {
        erros << kUso;
        return 2;
    }
    const std::string& comando = argumentos[0];
    if (comando == "enviar") {
        for (std::size_t i = 1; i < argumentos.size(); ++i) {
            // --mes is taken once and needs a following value; a second --mes, a bare "--mes" or
            // any other word gives usage and 2.
            if (argumentos[i] == "--mes" && i + 1 < argumentos.size() && !mes) {
                // ++i consumes the value so the loop does not read it again as an option.
                mes = LerMes(argumentos[++i]);
                if (!mes) {
                    erros << "pelorim-cli: mês inválido \"" << argumentos[i]
                          << "\" (use MM/AAAA)\n";
                    return 2;
                }
            } else {
                erros << kUso;
                return 2;
            }
        }
    } else if (comando != "testar" || argumentos.size() != 1) {
        erros << kUso;
        return 2;
    }

    // Ctrl-C and SIGTERM end the program, whatever the database library installs.
    platform::firebird::InstallTerminationHandler();
    try {
        // Only std::exception is caught; its message is printed and the exit code is 1.
        return comando == "enviar" ? Enviar(mes, saida, erros) : Testar(saida);
    } catch (const std::exception& e) {
        erros << "pelorim-cli: " << e.what() << std::endl;
        return 1;
    }
}

}  // namespace pelorim
