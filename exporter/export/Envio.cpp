/*
 * Runs the monthly export of one period. `EnviarArquivos` calls `ExportarXmls`, which creates the
 * fixed folders, runs the numbering commands, creates six folders per terminal, then for each
 * terminal writes its sales, cancelled and cancellation XML blobs to files, removes folders left
 * empty and collects missing numbers; after the last terminal it compresses the month folder and
 * registers and uploads the archive. `tipo_documento_`, the document counts and `ausentes_envio_`
 * carry over from terminal to terminal within a run. The month is recorded as sent unless the
 * final shipment failed; errors thrown while exporting leave `EnviarArquivos` unrecorded.
 */
#include "exporter/export/Envio.h"

#include <optional>
#include <utility>

#include "exporter/database/untDados.h"
#include "exporter/export/Pastas.h"
#include "exporter/service/untDM.h"
#include "exporter/settings/ArquivoConfig.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/recordset.h"

namespace fs = std::filesystem;

namespace pelorim {

namespace {

// A database text fit for an error message: control bytes (NUL included) become "?".
std::string Visivel(std::string_view texto) {
    // Only bytes below 0x20 change; e.g. "a\0b" becomes "a?b", while bytes of 0x80 and above pass
    // through.
    std::string saida;
    for (char c : texto)
        saida += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    return saida;
}

// The host folder of one terminal inside a group folder ("NFCE\\Vendas").
fs::path PastaDoTerminal(const std::string& pasta_mes, std::string_view grupo,
                         const std::string& terminal) {
    // The terminal comes from the database; a name that is not one plain component throws before
    // any path is built, and the error leaves the whole run.
    if (!NomePermitido(terminal))
        throw platform::Error("Identificador de terminal não permitido como nome de pasta: \"" +
                              Visivel(terminal) + "\"");
    return platform::MapPath(std::string(kRaiz) + pasta_mes + "\\" + std::string(grupo) + "\\" +
                             terminal);
}

void GravarDocumento(const platform::firebird::Query& consulta, std::string_view campo,
                     const fs::path& pasta, const std::string& nome) {
    // The file name comes from the database too, so it is checked before the blob is written.
    if (!NomePermitido(nome))
        throw platform::Error("Nome de arquivo não permitido: \"" + Visivel(nome) + "\"");
    consulta.SaveBlobToFile(campo, pasta / nome);
}

// Splits on '\n' and drops every '\r'; a last line without a newline is kept only when not empty.
// Example: "a\r\nb\n\n" gives {"a", "b", ""}.
std::vector<std::string> Linhas(const std::string& texto) {
    std::vector<std::string> linhas;
    std::string linha;
    for (char c : texto) {
        if (c == '\n') {
            linhas.push_back(std::move(linha));
            linha.clear();
        } else if (c != '\r') {
            linha += c;
        }
    }
    if (!linha.empty())
        linhas.push_back(std::move(linha));
    return linhas;
}

}  // namespace

TEnvioMensal::TEnvioMensal(TdmDados& dados, const Tdm& servico, const ModeloPeriodo& periodo,
                           const ConfigEnvio& config, VisorEnvio& visor)
    : dados_(dados), servico_(servico), periodo_(periodo), config_(config), visor_(visor) {}

ResultadoEnvio TEnvioMensal::EnviarArquivos(MesAno hoje, const fs::path& fcfg) {
    controle_.clear();
    controle_.emplace_back("Inciou..");
    const ResultadoEnvio resultado = ExportarXmls();
    // A shipment that did not complete is not recorded: the next start sends the month again.
    if (resultado != ResultadoEnvio::Falhou) {
        controle_.emplace_back("Sinalizando envio mensal.");
        GravarUltimoEnvio(CarimboMes(hoje.ano, hoje.mes), fcfg);
    }
    controle_.emplace_back("Concluiu..");
    if (resultado != ResultadoEnvio::Falhou)
        visor_.TextoAguarde("Envio Concluído!");
    return resultado;
}

void TEnvioMensal::CriarPastasFixas(const std::string& pasta_mes) {
    const std::string raiz(kRaiz);
    const std::string mes = raiz + pasta_mes;
    // The order matters: each `CriarPasta` needs its parent to exist already, so "Arquivos" comes
    // first, then the month, the two kinds and their groups.
    CriarPasta("c:\\mercanta\\", "Arquivos");
    CriarPasta(raiz, pasta_mes);
    CriarPasta(mes, "NFCE");
    CriarPasta(mes, "CFE");
    for (const char* tipo : {"\\NFCE\\", "\\CFE\\"}) {
        for (const char* grupo : {"Vendas", "Canceladas", "Cancelamentos"})
            CriarPasta(mes + tipo, grupo);
    }
}

void TEnvioMensal::NumerarTerminais() {
    auto& comando = dados_.qrComando;
    // Both commands take only the start date; one `CommitRetaining` after them commits their work
    // while keeping the transaction open.
    for (std::string_view sql : {kSqlComandoCfe, kSqlComandoNfce}) {
        comando.SetSql(std::string(sql));
        comando.SetDate("DI", periodo_.DataInicial);
        comando.ExecSQL();
    }
    dados_.BDTrans.CommitRetaining();
}

void TEnvioMensal::ExportarTerminal(const std::string& pasta_mes, const std::string& terminal) {
    // Each terminal's six folders are resolved once, not once per document.
    struct Pastas {
        fs::path vendas, canceladas, cancelamentos;
    };
    std::optional<Pastas> nfce, cfe;
    // A kind's folders are resolved at its first row, so a terminal with no rows of a kind never
    // builds or checks those paths.
    auto pastas = [&](bool e_nfce) -> const Pastas& {
        std::optional<Pastas>& p = e_nfce ? nfce : cfe;
        if (!p) {
            const std::string tipo = e_nfce ? "NFCE\\" : "CFE\\";
            p = Pastas{PastaDoTerminal(pasta_mes, tipo + "Vendas", terminal),
                       PastaDoTerminal(pasta_mes, tipo + "Canceladas", terminal),
                       PastaDoTerminal(pasta_mes, tipo + "Cancelamentos", terminal)};
        }
        return *p;
    };
    // The kind of the row before carries over to a row of another model, as it always did;
    // at the start of a run there is none, and such a row's file cannot be created.
    auto tipo_da_linha = [&](const platform::firebird::Query& q, bool conta) {
        const std::string modelo = q.AsString("MODELO");
        if (modelo == "60") {
            tipo_documento_ = "NFCE";
            if (conta)
                ++qtd_nfce_;
        } else if (modelo == "59") {
            tipo_documento_ = "CFE";
            if (conta)
                ++qtd_cfe_;
        }
        // An unknown model keeps the kind of the row before, which may come from an earlier
        // terminal since the kind is cleared only when the run starts; with no earlier kind the
        // run throws.
        if (tipo_documento_.empty())
            throw platform::Error("Documento sem modelo conhecido: \"" + Visivel(modelo) + "\"");
        return tipo_documento_ == "NFCE";
    };

    // Closing first lets the same query reopen with the next terminal's parameters.
    auto abrir = [&](platform::firebird::Query& q) {
        q.Close();
        q.SetDate("di", periodo_.DataInicial);
        q.SetDate("df", periodo_.DataFinal);
        q.SetString("MFE", terminal);
        q.Open();
    };

    auto& vendas = dados_.qrVendas;
    abrir(vendas);
    controle_.emplace_back("Passo 02");
    for (; !vendas.Eof(); vendas.Next()) {
        const bool e_nfce = tipo_da_linha(vendas, true);
        const std::string cancelada = vendas.AsString("CANCELADA");
        // Rows whose flag is neither "N" nor "S" write no file, but they were already typed and
        // counted above.
        if (cancelada != "N" && cancelada != "S")
            continue;
        // Only the last component of the stored path is kept, so the file always lands in the
        // terminal folder.
        const std::string nome = NomeDoArquivo(vendas.AsString("XML_PATH"));
        const Pastas& p = pastas(e_nfce);
        GravarDocumento(vendas, "XML", cancelada == "N" ? p.vendas : p.canceladas, nome);
    }
    vendas.Close();
    controle_.emplace_back("Passo 03");

    auto& canceladas = dados_.qrCanceladas;
    abrir(canceladas);
    for (; !canceladas.Eof(); canceladas.Next()) {
        const bool e_nfce = tipo_da_linha(canceladas, false);
        // The "c" + key + ".xml" form is what `VerificarAusentes` reads with its shifted window.
        const std::string nome = "c" + canceladas.AsString("CHAVE_CANCEL") + ".xml";
        GravarDocumento(canceladas, "XML_CANCEL", pastas(e_nfce).cancelamentos, nome);
    }
    canceladas.Close();
}

void TEnvioMensal::RemoverPastasVazias(const std::string& pasta_mes, const std::string& terminal) {
    const std::string mes = std::string(kRaiz) + pasta_mes;
    // Terminal folders go first, then group folders, then the kind folders, so each parent is
    // already empty when tried; non-empty ones stay. "VENDAS" relies on names being matched
    // without case.
    RemoverPastaVazia(mes + "\\CFE\\VENDAS\\", terminal);
    RemoverPastaVazia(mes + "\\CFE\\Canceladas\\", terminal);
    RemoverPastaVazia(mes + "\\CFE\\Cancelamentos\\", terminal);
    RemoverPastaVazia(mes + "\\CFE\\", "Vendas");
    RemoverPastaVazia(mes + "\\CFE\\", "Canceladas");
    RemoverPastaVazia(mes + "\\CFE\\", "Cancelamentos");
    RemoverPastaVazia(mes + "\\NFCE\\Vendas\\", terminal);
    RemoverPastaVazia(mes + "\\NFCE\\Canceladas\\", terminal);
    RemoverPastaVazia(mes + "\\NFCE\\Cancelamentos\\", terminal);
    RemoverPastaVazia(mes + "\\NFCE\\", "Vendas");
    RemoverPastaVazia(mes + "\\NFCE\\", "Canceladas");
    RemoverPastaVazia(mes + "\\NFCE\\", "Cancelamentos");
    RemoverPastaVazia(mes, "NFCE");
    RemoverPastaVazia(mes, "CFE");
}

std::string TEnvioMensal::Compactar() {
    const std::string arquivo = periodo_.NomeArquivo + ".zip";
    const std::string pasta_mes = periodo_.PastaMes();
    // The command is shown in the memo before it is run.
    visor_.EscreveNoMemo(config_.Caminho7Zip + " a \"" + arquivo + "\" " + pasta_mes);
    controle_.emplace_back("Passo 06");
    const std::string caminho = "c:\\Mercanta\\Arquivos\\" + arquivo;
    controle_.push_back(caminho);
    controle_.emplace_back("Passo 07");
    // The archive name holds the company number from the database: it must stay one name in
    // the root. "--" ends the compressor's switches, so no name is taken for one.
    std::string saida;
    // A refused name runs no compressor and shows the message instead; the path is still returned,
    // and `RegistrarEnvio` then refuses to upload it.
    if (NomePermitido(arquivo)) {
        saida = platform::RunAndCapture({config_.Caminho7Zip, "a", "--", arquivo, pasta_mes},
                                        platform::MapPath("c:\\Mercanta\\Arquivos\\"));
    } else {
        saida = "Nome de arquivo não permitido: \"" + Visivel(arquivo) + "\"";
    }
    for (const std::string& linha : Linhas(saida))
        visor_.EscreveNoMemo(linha);
    controle_.emplace_back("Passo 08");
    return caminho;
}

ResultadoEnvio TEnvioMensal::ExportarXmls() {
    const std::string pasta_mes = periodo_.PastaMes();
    // Clears the state a previous run left behind.
    tipo_documento_.clear();
    ausentes_ = {};
    ausentes_envio_ = {};

    CriarPastasFixas(pasta_mes);
    controle_.emplace_back("Passo 01");
    NumerarTerminais();

    auto& mfe = dados_.qrMFE;
    auto abrir_mfe = [&] {
        mfe.Close();
        mfe.SetDate("di", periodo_.DataInicial);
        mfe.SetDate("df", periodo_.DataFinal);
        mfe.Open();
    };
    // The terminal query is read twice: the first pass creates every terminal's folders, the
    // second exports.
    abrir_mfe();
    for (; !mfe.Eof(); mfe.Next()) {
        const std::string terminal = mfe.AsString("MFE");
        for (const char* grupo :
             {"\\NFCE\\Vendas\\", "\\NFCE\\Canceladas\\", "\\NFCE\\Cancelamentos\\",
              "\\CFE\\Vendas\\", "\\CFE\\Canceladas\\", "\\CFE\\Cancelamentos\\"})
            CriarPasta(std::string(kRaiz) + pasta_mes + grupo, terminal);
    }

    // Stays `SemTerminal` when the query returns no rows.
    ResultadoEnvio resultado = ResultadoEnvio::SemTerminal;
    abrir_mfe();
    while (!mfe.Eof()) {
        const std::string terminal = mfe.AsString("MFE");
        ExportarTerminal(pasta_mes, terminal);
        controle_.emplace_back("Passo 04");
        visor_.TextoAguarde("Compactando arquivos, aguarde...!");
        RemoverPastasVazias(pasta_mes, terminal);
        controle_.emplace_back("Passo 05");
        // Advancing before compression tells whether this terminal is the last, so the archive
        // holds every terminal's folders.
        mfe.Next();
        const bool ultimo = mfe.Eof();
        std::string caminho;
        if (ultimo)
            caminho = Compactar();

        // Runs after empty folders were removed, which therefore contribute nothing; `ausentes_`
        // keeps only this terminal, `ausentes_envio_` the whole run.
        ausentes_ = VerificarAusentes(periodo_, terminal, controle_);
        ausentes_envio_.cfe.insert(ausentes_envio_.cfe.end(), ausentes_.cfe.begin(),
                                   ausentes_.cfe.end());
        ausentes_envio_.nfce.insert(ausentes_envio_.nfce.end(), ausentes_.nfce.begin(),
                                    ausentes_.nfce.end());

        if (ultimo) {
            controle_.emplace_back("Passo 09");
            visor_.TextoAguarde("Enviando o arquivo, aguarde...!");
            resultado =
                RegistrarEnvio(caminho, true) ? ResultadoEnvio::Concluido : ResultadoEnvio::Falhou;
        } else {
            // Fills `registro_` and returns false without uploading; the result is ignored for
            // every terminal but the last.
            RegistrarEnvio("", false);
        }
    }
    mfe.Close();
    controle_.emplace_back("Passo 10");
    return resultado;
}

bool TEnvioMensal::RegistrarEnvio(const std::string& caminho_arquivo, bool enviar) {
    visor_.EscreveNoMemo("Enviando, aguardde...");
    try {
        // The name is the text after the last backslash, or the whole path; an empty path gives an
        // empty name, which the root check below refuses.
        const auto corte = caminho_arquivo.find_last_of('\\');
        registro_.Nome =
            corte == std::string::npos ? caminho_arquivo : caminho_arquivo.substr(corte + 1);
        registro_.Remetente = config_.Remetente;
        registro_.Destino = config_.EmailContador;
        registro_.Encaminhado = "N";
        registro_.Mensagem =
            "Seguem XMLs do mes de " + periodo_.Competencia() + " - " + config_.Remetente;
        registro_.Competencia = periodo_.Competencia();
        registro_.QntNfce = qtd_nfce_;
        registro_.QntCfe = qtd_cfe_;
        registro_.QntNfe = registro_.TotalCfe = registro_.TotalNfce = registro_.TotalNfe = 0;
        registro_.AusentesNfce = ListaAusentes(ausentes_envio_.nfce);
        registro_.AusentesCfe = ListaAusentes(ausentes_envio_.cfe);
        registro_.Token = GerarToken();
        // The instruction text is built from the filled record before deciding whether to send.
        const std::string instrucao = registro_.Instrucao();
        if (!enviar)
            return false;

        // Only an archive lying directly in the root is ever uploaded.
        if (!NomePermitido(registro_.Nome))
            return false;
        // Upload, record and e-mail run in that order; each failure writes its own code to the
        // memo and stops the rest.
        if (!servico_.conecta().EnviarArquivo(platform::MapPath(caminho_arquivo))) {
            visor_.EscreveNoMemo("403 - Falha no envio");
            return false;
        }
        visor_.EscreveNoMemo("Arquivo enviado...");
        if (!servico_.GravarDados(instrucao)) {
            visor_.EscreveNoMemo("401 - Falhou no envio");
            return false;
        }
        if (!servico_.EnviarEmail(registro_.Token)) {
            visor_.EscreveNoMemo("400 - Falhou no envio");
            return false;
        }
        visor_.EscreveNoMemo("Comando do email enviado");
        visor_.EscreveNoMemo("Concluído");
        return true;
    } catch (...) {
        // The shipment's own failures end it quietly; the run goes on.
        return false;
    }
}

std::string TestarComunicacao(const Tdm& servico) {
    // One text field, 20 wide, to receive the server's time.
    platform::RecordSet hora({{"dh", platform::FieldType::Text, 20}});
    hora.Open();
    // A failed query returns the failure text without reading the field.
    if (!servico.BuscarDados("select current_timestamp as dh from rdb$database", hora))
        return "Falha na Comunicação";
    try {
        return "Comunicação OK. Horario do servidor: " + hora.AsString("dh");
    } catch (...) {
        // Reading the field failed: the caller gets an empty text.
        return {};
    }
}

}  // namespace pelorim
