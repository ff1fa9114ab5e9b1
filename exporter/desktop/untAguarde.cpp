/*
 * Builds the wait window: a fixed-size frameless top-level whose sunken frame fills it and holds a
 * centred label, inset 3 px. On each programmatic showing the window recentres itself on the
 * primary screen.
 */
#include "exporter/desktop/untAguarde.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>

TfrmAguarde::TfrmAguarde(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setFixedSize(kLargura, kAltura);

    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(2);  // outer and inner bevel, both lowered
    Panel1->setGeometry(rect());

    Panel2 = new QLabel(QStringLiteral("Aguarde..."), Panel1);
    Panel2->setTextFormat(Qt::PlainText);
    Panel2->setAlignment(Qt::AlignCenter);
    Panel2->setAutoFillBackground(true);
    QPalette cinza = Panel2->palette();
    cinza.setColor(QPalette::Window, QColor(128, 128, 128));
    cinza.setColor(QPalette::WindowText, Qt::white);
    Panel2->setPalette(cinza);
    QFont fonte(QStringLiteral("Arial"));
    fonte.setPointSize(16);
    Panel2->setFont(fonte);
    // With a 2-pixel bevel, a 3-pixel inset keeps the label 458 x 54 and clear of the frame's
    // lines.
    Panel2->setGeometry(Panel1->rect().adjusted(3, 3, -3, -3));
}

void TfrmAguarde::showEvent(QShowEvent* evento) {
    if (!evento->spontaneous()) {
        // Without a primary screen the window stays where it is.
        if (const QScreen* tela = QGuiApplication::primaryScreen(); tela != nullptr) {
            // On a 1920 x 1080 screen the centre is (959, 539) and this window's centre is (231,
            // 29), so it moves to (728, 510).
            move(tela->geometry().center() - rect().center());
        }
    }
    QWidget::showEvent(evento);
}
