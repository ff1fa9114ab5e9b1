/*
 * Builds each shipment e-mail as MIME text and can hand it to an SMTP relay through libcurl.
 * GravarEmail first checks every value bound for a header, then writes the headers, a text part
 * and a base64 attachment to a ".part" file, which it renames into place. EnviarSmtp streams that
 * finished file to the relay through LerMensagem. Base64 encodes both the attachment lines and the
 * RFC 2047 header words. The attachment is encoded one chunk at a time, so memory use does not
 * grow with the archive.
 */
#include "server/email.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <fstream>

#include "platform/error.h"
#include "platform/guid.h"

namespace servidor {
namespace {

// CR, LF or NUL in a header value would end the header line and start another, so any of them
// rejects the whole shipment before anything is written.
void ExigirCampoDeCabecalho(std::string_view nome, std::string_view valor) {
    for (char c : valor) {
        if (c == '\r' || c == '\n' || c == '\0') {
            throw platform::Error("The shipment's " + std::string(nome) +
                                  " holds a line break and cannot go into an e-mail header.");
        }
    }
}

// Accepts text with an '@' that is neither first nor last and with no space, comma, semicolon,
// angle bracket, quote, CR, LF or NUL. "LOJA DEMO" has no '@' and fails, so it never becomes a
// Reply-To.
bool EhEndereco(std::string_view endereco) {
    const auto arroba = endereco.find('@');
    return arroba != std::string_view::npos && arroba != 0 && arroba + 1 != endereco.size() &&
           endereco.find_first_of(std::string_view(" ,;<>\"\r\n\0", 9)) == std::string_view::npos;
}

void ExigirEndereco(std::string_view nome, std::string_view endereco) {
    ExigirCampoDeCabecalho(nome, endereco);
    if (!EhEndereco(endereco))
        throw platform::Error("The shipment's " + std::string(nome) + " is not an e-mail address.");
}

bool SoAscii(std::string_view texto) {
    for (char c : texto) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// RFC 2047 encoded word when the text is not plain ASCII.
std::string Cabecalho(std::string_view texto) {
    // Pure ASCII goes out as it is. Any byte of 0x80 or more sends the whole text as one base64
    // encoded word, declared as UTF-8.
    if (SoAscii(texto))
        return std::string(texto);
    return "=?UTF-8?B?" + Base64(texto) + "?=";
}

std::string DataRfc2822() {
    std::time_t agora = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&agora, &utc);
    std::array<char, 64> texto{};
    std::strftime(texto.data(), texto.size(), "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return texto.data();
}

// A full chunk of 57 * 1024 bytes holds exactly 1024 lines of 57 bytes. Only the file's last line
// can be short, so '=' padding appears only at the very end.
void AnexarBase64(std::ostream& saida, const std::filesystem::path& arquivo) {
    std::ifstream in(arquivo, std::ios::binary);
    if (!in)
        throw platform::Error("The uploaded file " + arquivo.filename().string() + " is missing.");
    // 57 input bytes make one 76-character line.
    std::array<char, 57 * 1024> pedaco{};
    // A short read on the last chunk sets eof, and gcount still reports the bytes read. When the
    // size is an exact multiple of the chunk, one extra pass reads 0 bytes and writes nothing.
    while (in) {
        in.read(pedaco.data(), pedaco.size());
        const auto lidos = static_cast<std::size_t>(in.gcount());
        std::string linhas;
        for (std::size_t i = 0; i < lidos; i += 57) {
            linhas +=
                Base64(std::string_view(pedaco.data() + i, std::min<std::size_t>(57, lidos - i)));
            linhas += "\r\n";
        }
        saida << linhas;
    }
    if (in.bad())
        throw platform::Error("The uploaded file " + arquivo.filename().string() +
                              " cannot be read.");
}

// CR LF, a lone CR and a lone LF each become one CR LF: "a\rb\nc\r\n" turns into
// "a\r\nb\r\nc\r\n", so the body never mixes line ends.
std::string ComCrlf(std::string_view texto) {
    std::string saida;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        if (texto[i] == '\r') {
            if (i + 1 < texto.size() && texto[i + 1] == '\n')
                ++i;
            saida += "\r\n";
        } else if (texto[i] == '\n') {
            saida += "\r\n";
        } else {
            saida += texto[i];
        }
    }
    return saida;
}

}  // namespace

// Each 3 input bytes become 4 characters, and a 1- or 2-byte tail is padded with '='. For "Ma", v
// = 0x4D6100 gives indices 19, 22 and 4, so the result is "TWE=".
std::string Base64(std::string_view bytes) {
    static constexpr char kAlfabeto[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string saida;
    // Reserves the exact output size: 2 bytes give (2 + 2) / 3 * 4 = 4 characters.
    saida.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        saida += kAlfabeto[v >> 18];
        saida += kAlfabeto[(v >> 12) & 63];
        saida += kAlfabeto[(v >> 6) & 63];
        saida += kAlfabeto[v & 63];
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        saida += kAlfabeto[v >> 18];
        saida += kAlfabeto[(v >> 12) & 63];
        saida += i + 1 < bytes.size() ? kAlfabeto[(v >> 6) & 63] : '=';
        saida += '=';
    }
    return saida;
}

void GravarEmail(const Remessa& remessa, const std::string& de, const std::filesystem::path& anexo,
                 const std::filesystem::path& destino) {
    // Every check runs before the first byte is written, so a rejected row leaves no file in the
    // outbox.
    ExigirEndereco("destination", remessa.destino);
    ExigirEndereco("service sender", de);
    ExigirCampoDeCabecalho("subject", remessa.competencia);
    ExigirCampoDeCabecalho("file name", remessa.nome);
    // The shop's sender may be a name rather than an address; only an address is a Reply-To.
    const bool responder = EhEndereco(remessa.remetente);

    // The boundary comes from a fresh GUID, so attachment text is unlikely to repeat it. When no
    // GUID can be made, a fixed text is used instead.
    const std::string fronteira = "=_" + platform::NewGuidText().value_or("pelorim") + "_=";
    std::string nome_anexo = remessa.nome;
    // The name sits inside a quoted MIME parameter, so a quote or backslash there would end or
    // escape it; each one becomes '_'.
    for (char& c : nome_anexo) {
        if (c == '"' || c == '\\')
            c = '_';
    }

    std::string m;
    m += "From: " + de + "\r\n";
    m += "To: " + remessa.destino + "\r\n";
    if (responder)
        m += "Reply-To: " + remessa.remetente + "\r\n";
    m += "Subject: " + Cabecalho("XMLs " + remessa.competencia) + "\r\n";
    m += "Date: " + DataRfc2822() + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: multipart/mixed; boundary=\"" + fronteira + "\"\r\n\r\n";
    m += "--" + fronteira + "\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\n";
    m += "Content-Transfer-Encoding: 8bit\r\n\r\n";
    // The text part carries the row's message and then the counts and missing-number lists, each
    // normalised to CR LF.
    m += ComCrlf(remessa.mensagem) + "\r\n\r\n";
    m += "NFC-e: " + std::to_string(remessa.qnt_nfce) + "\r\n";
    m += "CF-e: " + std::to_string(remessa.qnt_cfe) + "\r\n";
    m += "Numeros ausentes CF-e: " + ComCrlf(remessa.ausentes_cfe) + "\r\n";
    m += "Numeros ausentes NFC-e: " + ComCrlf(remessa.ausentes_nfce) + "\r\n\r\n";
    m += "--" + fronteira + "\r\n";
    m += "Content-Type: application/octet-stream; name=\"" + Cabecalho(nome_anexo) + "\"\r\n";
    m += "Content-Disposition: attachment; filename=\"" + Cabecalho(nome_anexo) + "\"\r\n";
    m += "Content-Transfer-Encoding: base64\r\n\r\n";

    // The message grows in destino plus ".part". The rename happens only after a successful flush,
    // so a reader of the outbox sees either the whole message or no message.
    const std::filesystem::path temporario = destino.string() + ".part";
    {
        std::ofstream out(temporario, std::ios::binary | std::ios::trunc);
        out << m;
        AnexarBase64(out, anexo);
        out << "--" << fronteira << "--\r\n";
        if (!out.flush()) {
            std::error_code ec;
            std::filesystem::remove(temporario, ec);
            throw platform::Error("Cannot write the e-mail " + destino.filename().string());
        }
    }
    std::filesystem::rename(temporario, destino);
}

namespace {

// This is libcurl's read callback. It returns how many bytes it copied, and 0 at end of file ends
// the upload. A stream error returns CURL_READFUNC_ABORT, which makes curl_easy_perform fail.
size_t LerMensagem(char* destino, size_t tamanho, size_t n, void* dados) {
    auto* leitura = static_cast<std::ifstream*>(dados);
    leitura->read(destino, static_cast<std::streamsize>(tamanho * n));
    if (leitura->bad())
        return CURL_READFUNC_ABORT;
    return static_cast<size_t>(leitura->gcount());
}

}  // namespace

void EnviarSmtp(const std::string& url, const std::string& de, const std::string& para,
                const std::filesystem::path& mensagem) {
    std::ifstream leitura(mensagem, std::ios::binary);
    if (!leitura)
        throw platform::Error("Cannot read the e-mail " + mensagem.filename().string());
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        throw platform::Error("Cannot start an SMTP session.");
    // The envelope sender and recipient are wrapped in angle brackets. The single recipient is the
    // row's destination, so no header can add another recipient.
    curl_slist* destinatarios = curl_slist_append(nullptr, ("<" + para + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, ("<" + de + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, destinatarios);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, LerMensagem);
    curl_easy_setopt(curl, CURLOPT_READDATA, &leitura);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // A relay gets 10 s to accept the connection and 300 s for the whole transfer. NOSIGNAL keeps
    // libcurl's timeouts from using signals in a threaded service.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 300L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode rc = curl_easy_perform(curl);
    // The recipient list and the handle are freed before the result is checked, so a refusal does
    // not leak them.
    curl_slist_free_all(destinatarios);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        throw platform::Error(std::string("The SMTP relay refused the e-mail: ") +
                              curl_easy_strerror(rc));
    }
}

}  // namespace servidor
