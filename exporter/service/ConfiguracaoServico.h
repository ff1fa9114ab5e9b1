// The settings of the maker's HTTP service: which host, which token, local mode.
//
// They come from "Pelorim.conf" beside the executable, section [Pelorim], each key overridable by
// the environment (PELORIM_SERVIDORAPI, PELORIM_TOKENAPI, PELORIM_MODOLOCAL), and are read once;
// nothing changes them while the program runs. The value is a plain struct owned by whoever
// reads it, so tests build one directly and point it at their own loopback servers.
//
// Failure: a setting that cannot be used raises platform::Error with a message that names the
// setting and the form it must have — never its value, since `TokenApi` is a secret. The token
// is read with ProgramSettings::Secret, so a settings file that others may read is refused too.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace platform {
class ProgramSettings;
}

struct ConfiguracaoServico {
    // Host of every request (and always of the upload): a host name or address, optionally
    // followed by ":port".
    std::string servidorApi = "localhost";
    // 32 lower-case hexadecimal characters; sent as the `token` parameter of every request.
    std::string tokenApi;
    // When true the query, statement and e-mail requests go to `hostLocal` instead.
    bool modoLocal = false;
    // The local host; always "localhost" in the program (tests add their port to it).
    std::string hostLocal = "localhost";
    // A request during which no byte moves for this long ends as a failure.
    std::chrono::seconds tempoSemDados{60};
};

// Whether `token` has the form TokenApi must have.
bool TokenApiValido(std::string_view token);

// Reads and checks the three settings; raises platform::Error as described above. A missing
// ServidorApi keeps the default ("localhost"), a missing ModoLocal is false, a missing TokenApi
// is refused (there is no built-in token).
ConfiguracaoServico LerConfiguracaoServico(const platform::ProgramSettings& settings);

// The same from "Pelorim.conf" beside the running executable.
ConfiguracaoServico LerConfiguracaoServico();
