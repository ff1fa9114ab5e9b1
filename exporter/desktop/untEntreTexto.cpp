/*
 * Builds the text-entry dialog: a fixed-size dialog whose raised panel holds a gradient caption, a
 * prompt and an upper-casing line edit. Below the panel are "&Ok" and "&Cancelar", which end the
 * dialog with 1 and 2, and a status bar along the bottom. The line edit converts each text change
 * to upper case and keeps its caret when focused, and reject answers 2 just like "&Cancelar".
 */
#include "exporter/desktop/untEntreTexto.h"

#include <algorithm>

#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

#include "exporter/desktop/GradientGauge.h"

TEdMaiusculas::TEdMaiusculas(QWidget* parent) : QLineEdit(parent) {
    // Upper-cases whatever arrives, typed or set, keeping the caret where it was.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& texto) {
        const QString maiusculo = texto.toUpper();
        // setText emits textChanged again, but the second time the text is already upper case, so
        // the loop stops after one round.
        if (maiusculo != texto) {
            const int cursor = cursorPosition();
            setText(maiusculo);
            // The upper-cased text can differ in length, so the old caret position is clamped to
            // the new size.
            setCursorPosition(std::min(cursor, static_cast<int>(maiusculo.size())));
        }
    });
}

void TEdMaiusculas::focusInEvent(QFocusEvent* evento) {
    const int cursor = cursorPosition();
    const bool tinhaSelecao = hasSelectedText();
    QLineEdit::focusInEvent(evento);
    // The caret is restored only when focusing created a selection that was not there before, so
    // an existing selection survives.
    if (!tinhaSelecao && hasSelectedText()) {
        deselect();
        setCursorPosition(cursor);
    }
}

TFrmEntreTexto::TFrmEntreTexto(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setWindowTitle(QStringLiteral("Mercanta - Pesquisa"));
    setFixedSize(kLargura, kAltura);

    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // 483 - 16 gives a panel 467 wide, 8 px in from each side.
    Panel1->setGeometry(8, 8, kLargura - 16, 104);

    GradientGauge1 = new TGradientGauge(Qt::black, Qt::white, Panel1);
    GradientGauge1->setGeometry(2, 2, Panel1->width() - 4, 23);
    QFont titulo(QStringLiteral("Verdana"));
    titulo.setPointSize(10);
    titulo.setBold(true);
    GradientGauge1->setFont(titulo);
    GradientGauge1->DefinirTexto(QStringLiteral("Digite a informação desejada"));

    Label1 = new QLabel(QStringLiteral("Informe os dados a serem pesquisados"), Panel1);
    Label1->setGeometry(12, 36, Panel1->width() - 24, 16);

    edTexto = new TEdMaiusculas(Panel1);
    edTexto->setFrame(false);
    edTexto->setAutoFillBackground(true);
    QPalette dica = edTexto->palette();
    dica.setColor(QPalette::Base, QColor(255, 255, 225));
    edTexto->setPalette(dica);
    edTexto->setGeometry(12, 58, Panel1->width() - 24, 24);

    Autorizar = new QPushButton(QStringLiteral("&Ok"), this);
    Autorizar->setDefault(true);
    // "&Ok" spans 283–373 and "&Cancelar" spans 385–475, leaving a 12-pixel gap and 8 px to the
    // right edge.
    Autorizar->setGeometry(kLargura - 2 * 96 - 8, 118, 90, 27);
    Cancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    Cancelar->setGeometry(kLargura - 96 - 8 + 6, 118, 90, 27);
    connect(Autorizar, &QPushButton::clicked, this, [this] { done(1); });
    connect(Cancelar, &QPushButton::clicked, this, [this] { done(2); });

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    // Sits in the last 22 px of the 177-pixel window, from y = 155.
    StatusBar1->setGeometry(0, kAltura - 22, kLargura, 22);

    // Puts the caret at the end without selecting anything.
    edTexto->end(false);
}

void TFrmEntreTexto::reject() {
    // Esc and the title-bar close both come through here, so they answer 2, the same as
    // "&Cancelar".
    done(2);
}
