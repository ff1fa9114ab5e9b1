/*
 * Builds the information window on the shared message frame. The constructor styles the third line
 * red and bold, adds the single OK button, and sends both it and the close glyph to one handler
 * that closes the window. The frame's layout pass calls PosicionarBotoes to pin that button to the
 * inner panel's bottom-right corner. For the title variant that follows the application, showEvent
 * rebuilds the title on each programmatic showing.
 */
#include "exporter/desktop/UntInformacao.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>

#include "exporter/desktop/Aplicacao.h"

namespace {
constexpr int kLarguraBotao = 90;
constexpr int kAlturaBotao = 27;
constexpr int kMargem = 8;
}  // namespace

TfrmInformacao::TfrmInformacao(QWidget* parent, TituloInformacao titulo)
    : TJanelaMensagem(parent, QSize(kLargura, kAltura), 97, QLatin1Char('!'), QColor(230, 140, 0)),
      titulo_(titulo) {
    QPalette vermelho = Linha3->palette();
    vermelho.setColor(QPalette::WindowText, Qt::red);
    Linha3->setPalette(vermelho);
    QFont negrito = Linha3->font();
    negrito.setBold(true);
    Linha3->setFont(negrito);

    BitBtn1 = new QPushButton(QStringLiteral("&OK"), Panel2);
    QFont fonte(QStringLiteral("Verdana"));
    fonte.setPointSize(10);
    fonte.setBold(true);
    BitBtn1->setFont(fonte);
    BitBtn1->setAutoDefault(true);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    // The glyph shares the OK handler, and close() takes the same path as the system's close
    // command, so every way out answers mrCancel.
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { BitBtn1Click(); });

    DefinirTitulo(QStringLiteral("Mercanta - Atenção "));
    // Posicionar runs only after BitBtn1 exists, because PosicionarBotoes dereferences it.
    Posicionar();
}

void TfrmInformacao::BitBtn1Click() {
    close();
}

void TfrmInformacao::PosicionarBotoes(QSize area) {
    // The button's right edge sits 12 px in from the inner panel's right side and 8 px above its
    // bottom; for an area of 600 x 140 it lands at (498, 105), 90 x 27.
    BitBtn1->setGeometry(area.width() - kLarguraBotao - kMargem - 4,
                         area.height() - kAlturaBotao - kMargem, kLarguraBotao, kAlturaBotao);
}

void TfrmInformacao::showEvent(QShowEvent* evento) {
    if (!evento->spontaneous() && titulo_ == TituloInformacao::DoAplicativo) {
        // The two literals add up to two spaces before the dash. Spontaneous show events come from
        // the window system, so a restore does not rebuild the title.
        DefinirTitulo(TituloAplicacao() + QStringLiteral(" ") + QStringLiteral(" - Atenção "));
    }
    TJanelaMensagem::showEvent(evento);
}
