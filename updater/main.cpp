// Renzio, the updater: "Renzio UP <package number>" in the product's folder.
//
// Anything but "up"/"UP" first ends at once with exit code 0. Then the application title is set,
// the window and the database module are created (a database that cannot be opened ends the
// program with its error and exit code 1), and a missing or non-numeric package number ends it
// with exit code 0. Otherwise the window shows and its timer runs the update.
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "exporter/desktop/Aplicacao.h"
#include "exporter/desktop/UntInformacao.h"
#include "exporter/desktop/UntPergunta.h"
#include "exporter/desktop/untEntreTexto.h"
#include "platform/program_settings.h"
#include "updater/janela/untPrincipal.h"

int main(int argc, char** argv) {
    const std::vector<std::string> argumentos(argv + 1, argv + argc);
    if (!renzio::ModoAtualizacao(argumentos))
        return 0;

    TAplicacaoRenzio aplicacao(argc, argv);
    const QString titulo = QString::fromUtf8(
        renzio::kTituloAplicacao.data(), static_cast<qsizetype>(renzio::kTituloAplicacao.size()));
    DefinirTituloAplicacao(titulo);
    try {
        const platform::ProgramSettings settings("Renzio");
        settings.ApplyProductFolder();
        TfrmPrincipal janela(renzio::LerConfiguracao(settings));
        DefinirJanelaPrincipal(&janela);
        renzio::TdmDados dados(settings, MostrarMensagemSimples);
        janela.DefinirDados(&dados);
        // Made at start-up like in the other products, never shown here.
        TFrmEntreTexto entreTexto;
        TfrmInformacao informacao(nullptr, TituloInformacao::DoAplicativo);
        TfrmInfo pergunta;

        const auto codigo = renzio::CodigoDoPacote(argumentos);
        if (!codigo)
            return 0;
        janela.CodigoPacote = *codigo;
        janela.show();
        return TAplicacaoRenzio::exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Renzio: %s\n", e.what());
        QMessageBox::critical(nullptr, titulo, MensagemDeErro(QString::fromStdString(e.what())));
        return 1;
    }
}
