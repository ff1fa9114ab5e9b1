// Runs a real download in the updater's window on a display and saves a picture of the window
// when a quarter of the package has arrived; the transfer is then stopped (nothing is installed).
//
// Usage: renzio_captura SAIDA.png   (needs a display, e.g. Xvfb). The package comes from the
// stand-in update host on loopback, the auxiliary database is a temporary embedded one. The
// picture is taken from the X server with imagemagick's `import` (so it is what the screen
// shows); the window caption, which needs a window manager to be drawn, is printed instead.
// Exit code 0 when the picture was written, 1 otherwise.
#include <QApplication>
#include <QThread>
#include <cstdio>
#include <random>

#include "exporter/desktop/Aplicacao.h"
#include "platform/firebird/testing.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tools/gerar-base/GerarBase.h"
#include "updater/janela/untPrincipal.h"
#include "updater/renzio/testing.h"

namespace {

class JanelaCaptura : public TfrmPrincipal {
  public:
    JanelaCaptura(renzio::Configuracao c, std::string saida)
        : TfrmPrincipal(std::move(c)), saida_(std::move(saida)) {}
    void Mostrar(const renzio::EstadoJanela& estado) override {
        TfrmPrincipal::Mostrar(estado);
        if (gravou_ || estado.maximo <= 0 || estado.posicao * 4 < estado.maximo)
            return;
        repaint();
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(50);
        }
        const std::string geometria = std::to_string(width()) + "x" + std::to_string(height()) +
                                      "+" + std::to_string(x()) + "+" + std::to_string(y());
        platform::RunAndCapture(
            {"import", "-window", "root", "-crop", geometria, "+repage", saida_},
            std::filesystem::current_path());
        gravou_ = std::filesystem::exists(saida_);
        std::printf("caption: %s\nlabel: %s\n", windowTitle().toStdString().c_str(),
                    estado.status.c_str());
        cancelar_ = true;
    }
    bool Fechada() const override { return cancelar_; }
    bool gravou() const { return gravou_; }

  private:
    std::string saida_;
    bool gravou_ = false;
    bool cancelar_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    const std::string saida = std::filesystem::absolute(argv[1]).string();
    TAplicacaoRenzio aplicacao(argc, argv);
    DefinirTituloAplicacao(QStringLiteral(":: Mercanta - Atualizador ::."));
    try {
        platform::firebird::testing::UsePrivateLockFolder();
        platform::testing::TempDir pasta;
        std::filesystem::current_path(pasta.path());
        platform::SetProductFolder(pasta.path());
        gerarbase::GerarAuxiliar(pasta / "BDAuxiliar.fdb");
        platform::testing::WriteFile(pasta / "Config.dat",
                                     "x;001;" + (pasta / "BDAuxiliar.fdb").string() + ";S\r\n");
        renzio::testing::HostDeAtualizacao host;
        std::string dados(5242880, '\0');  // incompressible, so the package is 5 MB too
        std::mt19937 gerador(7);
        for (char& c : dados)
            c = static_cast<char>(gerador());
        host.Publicar("Pelorim.zip", renzio::testing::Gzip("Pelorim", dados));
        const platform::ProgramSettings settings("Renzio", pasta.path());
        renzio::TdmDados dm(settings, MostrarMensagemSimples);
        renzio::Configuracao config;
        config.url = host.Url();
        JanelaCaptura janela(config, saida);
        DefinirJanelaPrincipal(&janela);
        janela.DefinirDados(&dm);
        janela.CodigoPacote = 6;
        janela.show();
        TAplicacaoRenzio::exec();
        std::filesystem::current_path("/");
        if (!janela.gravou()) {
            std::fprintf(stderr, "could not write %s\n", saida.c_str());
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "renzio_captura: %s\n", e.what());
        return 1;
    }
}
