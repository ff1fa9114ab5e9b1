// bench-envio: the send over a large generated month, against a plain fetch-and-write loop.
//
//   bench-envio --pasta DIR [--documentos N] [--terminais N]
//
// Generates N documents (default 100,000) over the terminals (default 4) in DIR/vendas.fdb,
// starts the stand-in service in-process on loopback, then measures in one process:
//   baseline — for each terminal, the sales query read row by row, each document written to a
//              file (what any export must at least do);
//   export   — the send's export phase (folders, numbering, files, removal of empty folders),
//              timed up to the moment the compressor starts;
//   send     — the whole send (export, 7-Zip, missing numbers, upload, registration, e-mail).
// and prints the peak resident memory. DIR is emptied first.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "exporter/database/untDados.h"
#include "exporter/export/Envio.h"
#include "exporter/service/untDM.h"
#include "exporter/settings/ArquivoConfig.h"
#include "platform/paths.h"
#include "platform/program_settings.h"
#include "server/banco_firebird.h"
#include "server/servidor.h"
#include "tools/gerar-base/GerarBase.h"

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

namespace {

double Segundos(Relogio::time_point de, Relogio::time_point ate) {
    return std::chrono::duration<double>(ate - de).count();
}

long PicoKb() {
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    return uso.ru_maxrss;
}

class VisorCronometro : public pelorim::VisorEnvio {
  public:
    void EscreveNoMemo(std::string_view linha) override {
        if (!fim_exportacao && linha.find(" a \"") != std::string_view::npos) {
            fim_exportacao = Relogio::now();
            pico_exportacao_kb = PicoKb();
        }
        if (linha == "Arquivo enviado...")
            pico_envio_kb = PicoKb();
        ultima = std::string(linha);
    }
    void TextoAguarde(std::string_view) override {}
    void InicioTransferencia(std::int64_t) override {}
    void ProgressoTransferencia(std::int64_t) override {}
    void FimTransferencia() override {}
    std::optional<Relogio::time_point> fim_exportacao;
    long pico_exportacao_kb = 0;
    long pico_envio_kb = 0;
    std::string ultima;
};

}  // namespace

int main(int argc, char** argv) {
    fs::path pasta;
    int documentos = 100000;
    int terminais = 4;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--pasta")
            pasta = argv[i + 1];
        else if (arg == "--documentos")
            documentos = std::stoi(argv[i + 1]);
        else if (arg == "--terminais")
            terminais = std::stoi(argv[i + 1]);
    }
    if (pasta.empty() || terminais < 1 || documentos < terminais) {
        std::fprintf(stderr, "uso: bench-envio --pasta DIR [--documentos N] [--terminais N]\n");
        return 2;
    }
    try {
        fs::remove_all(pasta);
        fs::create_directories(pasta / "mercanta");
        fs::create_directories(pasta / "servidor");
        platform::SetProductFolder(pasta / "mercanta");

        auto t0 = Relogio::now();
        gerarbase::Opcoes o;
        o.saida = pasta / "vendas.fdb";
        o.mes = 1;
        o.ano = 2016;
        o.terminais = terminais;
        o.documentos = documentos / terminais;
        const gerarbase::Resumo resumo = gerarbase::GerarBase(o);
        std::printf("generated %d documents over %zu terminals in %.1f s\n", resumo.vendas,
                    resumo.terminais.size(), Segundos(t0, Relogio::now()));

        servidor::Configuracao sc;
        sc.token = "0123456789abcdef0123456789abcdef";
        sc.limite_upload_bytes = std::size_t{4} << 30;
        servidor::BancoFirebird banco(pasta / "servidor" / "dados.fdb");
        servidor::Servidor http(pasta / "servidor", sc, banco);
        ConfiguracaoServico cliente;
        cliente.servidorApi =
            "127.0.0.1:" + std::to_string(http.ServirEmSegundoPlano("127.0.0.1", 0));
        cliente.tokenApi = sc.token;

        {
            const std::string locator = (pasta / "sConfig.dat").string();
            std::FILE* f = std::fopen(locator.c_str(), "w");
            std::fprintf(f, "%s;001\n", o.saida.c_str());
            std::fclose(f);
        }
        const platform::ProgramSettings settings("Pelorim", pasta / "sem-config");
        pelorim::TdmDados dados(settings, pasta / "sConfig.dat");

        pelorim::ModeloPeriodo periodo;
        periodo.CnpjEmpresa = o.cnpj;
        periodo.Selecionar({2016, 1});
        periodo.AtualizarPeriodo();

        // Baseline: fetch and write, nothing else. The terminals are numbered first (the
        // generator leaves that to the export); that step is timed on its own, since the
        // export phase runs it again.
        t0 = Relogio::now();
        for (std::string_view sql : {pelorim::kSqlComandoCfe, pelorim::kSqlComandoNfce}) {
            dados.qrComando.SetSql(std::string(sql));
            dados.qrComando.SetDate("DI", periodo.DataInicial);
            dados.qrComando.ExecSQL();
        }
        dados.BDTrans.CommitRetaining();
        const double numeracao = Segundos(t0, Relogio::now());
        std::printf("numbering update (part of the export phase): %.2f s\n", numeracao);
        fs::create_directories(pasta / "baseline");
        t0 = Relogio::now();
        long escritos = 0;
        for (const std::string& terminal : resumo.terminais) {
            auto& q = dados.qrVendas;
            q.Close();
            q.SetDate("di", periodo.DataInicial);
            q.SetDate("df", periodo.DataFinal);
            q.SetString("MFE", terminal);
            q.Open();
            for (; !q.Eof(); q.Next()) {
                const std::string caminho = q.AsString("XML_PATH");
                q.SaveBlobToFile(
                    "XML", pasta / "baseline" / caminho.substr(caminho.find_last_of('\\') + 1));
                ++escritos;
            }
            q.Close();
        }
        const double baseline = Segundos(t0, Relogio::now());
        std::printf("baseline: %ld documents fetched and written in %.2f s\n", escritos, baseline);

        pelorim::ConfigEnvio config;
        config.Remetente = "BENCH@EXEMPLO.COM.BR";
        config.EmailContador = "contador@example.com";
        VisorCronometro visor;
        const Tdm tdm(TfrmConecta(cliente, &visor));
        pelorim::TEnvioMensal envio(dados, tdm, periodo, config, visor);
        t0 = Relogio::now();
        const auto resultado = envio.EnviarArquivos({2016, 2}, pasta / "fcfg.ini");
        const auto t1 = Relogio::now();
        const double exportacao = Segundos(t0, visor.fim_exportacao.value_or(t1));
        std::printf(
            "export phase: %d documents in %.2f s (%.2fx the baseline; without the "
            "numbering update %.2fx)\n",
            envio.QtdCfe() + envio.QtdNfce(), exportacao, exportacao / baseline,
            (exportacao - numeracao) / baseline);
        std::printf("whole send: %.2f s, result %s (last line: %s)\n", Segundos(t0, t1),
                    resultado == pelorim::ResultadoEnvio::Concluido ? "completed" : "FAILED",
                    visor.ultima.c_str());
        // The service runs in this process too; the e-mail it composes is its own affair, so
        // the sender's peak is taken when the upload has been answered.
        std::printf(
            "peak resident memory: %ld KB after the export phase, %ld KB after the "
            "upload, %ld KB at the end (the in-process service's e-mail included)\n",
            visor.pico_exportacao_kb, visor.pico_envio_kb, PicoKb());

        http.Parar();
        return resultado == pelorim::ResultadoEnvio::Concluido ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-envio: %s\n", e.what());
        return 1;
    }
}
