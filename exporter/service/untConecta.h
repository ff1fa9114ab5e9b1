// The requests Pelorim makes to the maker's HTTP service: run a query and split its reply into
// rows, run a statement, ask for the shipment e-mail, upload the month's archive.
//
// `TfrmConecta` holds only the service settings and, optionally, the listener that shows an
// upload's progress; it keeps no state between calls and is cheap to build, so any code may make
// one when it needs it (the start-up update check runs before any window exists). Each operation
// builds its own HTTP client for one request and releases it before returning, also on failure.
//
// Every request is a POST as HTTP/1.0 to "http://<host>/consulta/...", carrying `TokenApi` in
// its `token` parameter; the query, statement and e-mail requests wait at most 4000 ms for the
// connection, send Content-Type "text/plain", Content-Encoding "multipart/form-data" (a value
// the service expects although nothing is encoded) and a Referer equal to the request address,
// and their body is the text trimmed and turned into 7-bit ASCII. Redirects are not followed.
//
// Failure: a failed exchange — no connection, a reset, an error status, a reply during which no
// byte moved for `tempoSemDados` — is the result false, with nothing logged or shown; callers
// decide what to tell the user. The one exception is `EnviarArquivo` given a file it cannot
// open: that raises platform::Error. Addresses hold the token: show one only through
// platform::http::MaskToken.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/service/ConfiguracaoServico.h"

// What the main window does while an archive is uploaded. The three hooks arrive on the calling
// thread, for the request body and again for the reply, without telling them apart: start with
// the announced size in bytes, progress with the bytes moved so far, end.
class OuvinteTransferencia {
  public:
    virtual ~OuvinteTransferencia() = default;
    virtual void InicioTransferencia(std::int64_t tamanho) = 0;
    virtual void ProgressoTransferencia(std::int64_t transferido) = 0;
    virtual void FimTransferencia() = 0;
};

class TfrmConecta {
  public:
    // `ouvinte`, when given, must outlive every call of this object.
    explicit TfrmConecta(ConfiguracaoServico configuracao, OuvinteTransferencia* ouvinte = nullptr);

    // Runs a query ("putsql"). False when the exchange failed or the reply, trimmed, is exactly
    // "[]" (then `linhas` is untouched); otherwise the reply's rows (Explode at "},{") are
    // appended to `linhas` and the result is true — an empty reply adds no row.
    bool ConsultarSql(std::string_view sql, std::vector<std::string>& linhas) const;

    // Runs a statement ("putsql"); true when the exchange completed. The reply is ignored.
    bool ExecutarSql(std::string_view sql) const;

    // Asks the service to e-mail the shipment registered under `token` ("enviar/<token>", empty
    // body); true when the exchange completed.
    bool SolicitarEmail(std::string_view token) const;

    // Uploads the file as the "image" part of a multipart form, streaming it from disk, to
    // `servidorApi` (also in local mode). True unless the exchange failed; a file that cannot be
    // opened raises platform::Error and nothing is sent.
    bool EnviarArquivo(const std::filesystem::path& arquivo) const;

    // Splits `texto` at every occurrence of `separador` (case-sensitive, scanning left to right
    // and skipping past each match), trimming each row of the bytes at or below the space. A
    // separator at the very end adds no empty row, an empty text gives no row, and an empty
    // separator never matches, so the whole text is one row. The last byte of the text always
    // closes the last row and belongs to it — even a one-byte separator there.
    static std::vector<std::string> Explode(std::string_view texto, std::string_view separador);

    // parte × 100 ÷ todo rounded to a whole number (halves away from zero) followed by "%";
    // "0%" when `todo` is 0.
    static std::string RetornaPorcentagem(std::int64_t parte, std::int64_t todo);

    // The transfer hooks: each passes its call on to the listener, when there is one.
    void InicioTransferencia(std::int64_t tamanho) const;
    void ProgressoTransferencia(std::int64_t transferido) const;
    void FimTransferencia() const;

    // Request addresses, token included. `argumento` is percent-encoded except for the
    // characters that need no encoding in a path (letters, digits, "-", ".", "_", "~").
    std::string EnderecoComando(std::string_view comando) const;
    std::string EnderecoComando(std::string_view comando, std::string_view argumento) const;
    std::string EnderecoUpload() const;

    // The body sent for a text: without its leading and trailing bytes at or below the space,
    // each non-ASCII character (and each malformed UTF-8 piece) replaced by one "?".
    static std::string CorpoDaRequisicao(std::string_view texto);

    const ConfiguracaoServico& configuracao() const { return configuracao_; }

  private:
    bool Postar(const std::string& endereco, std::string_view texto, std::string* resposta) const;
    std::string HostDosComandos() const;

    ConfiguracaoServico configuracao_;
    OuvinteTransferencia* ouvinte_;
};
