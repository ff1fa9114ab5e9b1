/*
 * Every setter stores its value and calls update(), so the next paint shows the change. paintEvent
 * fills the whole widget with a left-to-right gradient, then draws the frame, then the centred
 * single-line caption on top.
 */
#include "exporter/desktop/GradientGauge.h"

#include <QLinearGradient>
#include <QPainter>

TGradientGauge::TGradientGauge(const QColor& corInicial, const QColor& corFinal, QWidget* parent)
    : QWidget(parent), corInicial_(corInicial), corFinal_(corFinal) {}

void TGradientGauge::DefinirBorda(bool borda) {
    borda_ = borda;
    update();
}

void TGradientGauge::DefinirTexto(const QString& texto) {
    texto_ = texto;
    update();
}

void TGradientGauge::DefinirCorTexto(const QColor& cor) {
    corTexto_ = cor;
    update();
}

void TGradientGauge::paintEvent(QPaintEvent*) {
    QPainter pintor(this);
    QLinearGradient gradiente(0, 0, width(), 0);
    gradiente.setColorAt(0, corInicial_);
    gradiente.setColorAt(1, corFinal_);
    pintor.fillRect(rect(), gradiente);
    if (borda_) {
        pintor.setPen(Qt::black);
        // Shrinking by one pixel keeps the frame's right and bottom lines inside the widget, since
        // a Qt rectangle outline extends one pixel past the width and height.
        pintor.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (!texto_.isEmpty()) {
        pintor.setPen(corTexto_);
        pintor.setFont(font());
        pintor.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, texto_);
    }
}
