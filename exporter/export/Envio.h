// The monthly send: the export run, its folder tree and archive, and the shipment.
//
// `TEnvioMensal` carries out what the send button does. `EnviarArquivos` frames one run: it
// clears the control log, runs `ExportarXmls` and, when the shipment completed or the period had
// no terminal, records today's month stamp in the settings file. `ExportarXmls` creates the
// month's folder tree under "c:\mercanta\arquivos\", numbers the terminals in the sales table,
// writes every document of every terminal of the period as a file, removes the folders that
// stayed empty, compresses the month folder with 7-Zip into "<archive name>.zip" in the root,
// lists the missing numbers and finally hands the archive to `RegistrarEnvio`, which uploads
// it, registers the shipment with the service and asks for the accountant's e-mail.
//
// Ownership: the object borrows the sales database module, the service module, the period model
// and the shipment settings the window shows (so an unsaved 7-Zip path is used as typed), and
// the `VisorEnvio` that shows the run; all must outlive it. It owns the control log, the two
// document counters (which count from the object's creation and are never reset, as the
// program's counters are), the missing-number lists and the shipment record.
//
// Everything the run shows goes through `VisorEnvio`: log lines, the wait window's text and —
// as its `OuvinteTransferencia` side, given to the service module by whoever builds it — the
// upload's progress.
//
// Failure: folder commands and the compressor report nothing (their failure shows at the upload).
// A database error, a document file that cannot be created — its folder missing, or a name from
// the database that is not one plain path component — or a cancellation without its key escape
// as exceptions and end the run there; the month is then not recorded as sent, files already
// written stay. Errors inside the shipment are not raised: they end it with its log line, and
// the month is not recorded as sent, so the next start tries again.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/export/Ausentes.h"
#include "exporter/export/Periodo.h"
#include "exporter/export/Registro.h"
#include "exporter/service/untConecta.h"

class Tdm;

namespace pelorim {

class TdmDados;
struct ConfigEnvio;

// What the main window shows of a run. The inherited transfer hooks show the upload's progress.
class VisorEnvio : public OuvinteTransferencia {
  public:
    // Appends a line to the visible log.
    virtual void EscreveNoMemo(std::string_view linha) = 0;
    // Sets the wait window's text and repaints it (the window itself is not shown by the run).
    virtual void TextoAguarde(std::string_view texto) = 0;
};

enum class ResultadoEnvio {
    SemTerminal,  // no terminal in the period: nothing to compress or send
    Concluido,    // upload, registration and e-mail request all succeeded
    Falhou,       // the shipment did not complete (its log line says where)
};

// The archive root, as the program writes it.
inline constexpr std::string_view kRaiz = "c:\\mercanta\\arquivos\\";

class TEnvioMensal {
  public:
    TEnvioMensal(TdmDados& dados, const Tdm& servico, const ModeloPeriodo& periodo,
                 const ConfigEnvio& config, VisorEnvio& visor);
    TEnvioMensal(const TEnvioMensal&) = delete;
    TEnvioMensal& operator=(const TEnvioMensal&) = delete;

    // The send action's body; `hoje` is the month the send starts in (its stamp is recorded),
    // `fcfg` the settings file. Exceptions from the run pass through, nothing recorded.
    ResultadoEnvio EnviarArquivos(MesAno hoje, const std::filesystem::path& fcfg);

    // The run itself.
    ResultadoEnvio ExportarXmls();

    // Builds the shipment record from the archive path (a Windows path text; "" when not
    // sending) and, when `enviar`, makes the three requests. True only when all three succeeded.
    bool RegistrarEnvio(const std::string& caminho_arquivo, bool enviar);

    const std::vector<std::string>& mmControle() const { return controle_; }
    int QtdNfce() const { return qtd_nfce_; }
    int QtdCfe() const { return qtd_cfe_; }
    // The latest terminal's missing numbers (mmAusentes, mmAusentesX).
    const AusentesTerminal& Ausentes() const { return ausentes_; }
    // The missing numbers of every terminal of the run so far.
    const AusentesTerminal& AusentesDoEnvio() const { return ausentes_envio_; }
    const RegistroEnvio& Registro() const { return registro_; }

  private:
    void CriarPastasFixas(const std::string& pasta_mes);
    void NumerarTerminais();
    void ExportarTerminal(const std::string& pasta_mes, const std::string& terminal);
    void RemoverPastasVazias(const std::string& pasta_mes, const std::string& terminal);
    std::string Compactar();

    TdmDados& dados_;
    const Tdm& servico_;
    const ModeloPeriodo& periodo_;
    const ConfigEnvio& config_;
    VisorEnvio& visor_;

    std::vector<std::string> controle_;
    int qtd_nfce_ = 0;
    int qtd_cfe_ = 0;
    std::string tipo_documento_;
    AusentesTerminal ausentes_;
    AusentesTerminal ausentes_envio_;
    RegistroEnvio registro_;
};

// The communication test: asks the service for its clock. The message to show:
// "Comunicação OK. Horario do servidor: <clock>" or "Falha na Comunicação".
std::string TestarComunicacao(const Tdm& servico);

}  // namespace pelorim
