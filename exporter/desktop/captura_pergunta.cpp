// Shows the monthly-reminder question as Pelorim asks it and saves a picture of the window.
//
// Usage: desktop_captura SAIDA.png   (needs a display; the window is answered "no" after the
// picture is taken). Exit code 0 when the picture was written, 1 otherwise.
#include <QApplication>
#include <QDialog>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "exporter/desktop/Aplicacao.h"
#include "exporter/desktop/untFuncoes.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    QApplication aplicacao(argc, argv);
    DefinirTituloAplicacao(QStringLiteral("Pelorim"));
    const QString saida = QString::fromLocal8Bit(argv[1]);
    bool gravou = false;
    QTimer captura;
    QObject::connect(&captura, &QTimer::timeout, [&] {
        auto* janela = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (janela == nullptr || !janela->isVisible()) {
            return;
        }
        captura.stop();
        QTimer::singleShot(300, janela, [&gravou, janela, saida] {
            gravou = janela->grab().save(saida);
            janela->done(7);
        });
    });
    captura.start(20);
    MostraMensagem(QStringLiteral("Deseja enviar os XMls Agora?"), QString(),
                   QStringLiteral("Os xmls das vendas do mês anteior ainda não foram enviados"),
                   QStringLiteral("?"), QStringLiteral("1"));
    if (!gravou) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
