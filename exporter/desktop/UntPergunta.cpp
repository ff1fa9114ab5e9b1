/*
 * Builds the question window on the shared frame. The constructor disables the close glyph, adds
 * "&Sim" and "&Não", which end the dialog with mrYes and mrNo, and adds a hidden label through
 * which the caller names the button to focus. PosicionarBotoes lines both buttons up at the inner
 * panel's bottom right. showEvent chooses the focus and the title on each programmatic showing,
 * and keyPressEvent turns a bare Esc into a click on "&Não".
 */
#include "exporter/desktop/UntPergunta.h"

#include <QKeyEvent>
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

TfrmInfo::TfrmInfo(QWidget* parent)
    : TJanelaMensagem(parent, QSize(kLargura, kAltura), 89, QLatin1Char('?'), QColor(0, 90, 200)) {
    SpeedButton1->setEnabled(false);

    BitBtn1 = new QPushButton(QStringLiteral("&Sim"), Panel2);
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("&Não"), Panel2);
    BitBtn2->setAutoDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { done(mrNo); });

    lbbotao = new QLabel(Panel2);
    lbbotao->setTextFormat(Qt::PlainText);
    lbbotao->hide();

    Posicionar();
}

void TfrmInfo::PosicionarBotoes(QSize area) {
    const int topo = area.height() - kAlturaBotao - kMargem;
    const int direita = area.width() - kMargem - 4;
    BitBtn2->setGeometry(direita - kLarguraBotao, topo, kLarguraBotao, kAlturaBotao);
    // For an area 600 wide: direita is 588, "&Não" starts at 498, and "&Sim" starts at 400, ending
    // at 490 and leaving 8 px between them.
    BitBtn1->setGeometry(direita - 2 * kLarguraBotao - kMargem, topo, kLarguraBotao, kAlturaBotao);
}

void TfrmInfo::showEvent(QShowEvent* evento) {
    if (!evento->spontaneous()) {
        // The match is exact, so " 1", "1 " and an empty text all focus "&Não".
        if (lbbotao->text() == QStringLiteral("1")) {
            BitBtn1->setFocus();
        } else {
            BitBtn2->setFocus();
        }
        DefinirTitulo(TituloAplicacao() + QStringLiteral(" - Atenção"));
    }
    TJanelaMensagem::showEvent(evento);
}

// Esc answers like "&Não", the cancel button, not like closing the window.
void TfrmInfo::keyPressEvent(QKeyEvent* evento) {
    if (evento->key() == Qt::Key_Escape && evento->modifiers() == Qt::NoModifier) {
        // click() emits clicked, so the answer is done(mrNo); Esc with modifiers falls through to
        // the base handler.
        BitBtn2->click();
        return;
    }
    TJanelaMensagem::keyPressEvent(evento);
}
