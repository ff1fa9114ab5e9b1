#include "updater/dados/untDados.h"

#include <exception>

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/sdf.h"

namespace renzio {

std::string LerCaminhoAuxiliar(const std::filesystem::path& arquivo) {
    try {
        auto registro = platform::ReadFirstRecord(arquivo, {100, 8, 100, 1});
        // An empty file has no record: the field then reads as an empty text.
        return registro && registro->size() > 2 ? (*registro)[2] : std::string();
    } catch (const platform::Error&) {
        return std::string(kBancoAuxiliarPadrao);
    }
}

TdmDados::TdmDados(const platform::ProgramSettings& settings, Mensagem mostrar)
    : TdmDados(settings, std::move(mostrar), platform::MapPath(kArquivoConfig)) {}

TdmDados::TdmDados(const platform::ProgramSettings& settings, Mensagem mostrar,
                   std::filesystem::path arquivo_config)
    : mostrar_(std::move(mostrar)), arquivo_config_(std::move(arquivo_config)) {
    BDaxBeforeConnect();
    BDax.Connect(platform::firebird::ParamsFromSettings(settings, database_name_));
}

void TdmDados::BDaxBeforeConnect() {
    database_name_ = LerCaminhoAuxiliar(arquivo_config_);
}

void TdmDados::GravarEXE(const std::string& produto, const std::filesystem::path& pacote) {
    try {
        tsImg.StartTransaction();
    } catch (const std::exception&) {
        // Already active (a failed store before this one left it open): go on in it.
    }
    q.SetSql(std::string(kSqlGravarExe));
    try {
        q.SetBlobFromFile("EXEC", pacote);
        q.SetString("NOME", produto);
        q.ExecSQL();
        tsImg.Commit();
    } catch (const std::exception& e) {
        if (mostrar_)
            mostrar_(e.what());
    }
}

}  // namespace renzio
