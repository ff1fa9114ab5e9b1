// A title strip filled with a horizontal colour gradient, optionally framed and captioned.
//
// The message windows use it as their header bar (blue to navy) and the text-entry window as its
// caption bar (black to white); the main window's title strip can use it the same way. It draws
// itself only: it takes no input (mouse events pass to whatever handles them for its parent) and
// owns nothing but its colours and caption. Nothing in it fails.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class TGradientGauge : public QWidget {
  public:
    TGradientGauge(const QColor& corInicial, const QColor& corFinal, QWidget* parent = nullptr);

    // Left edge colour and right edge colour of the gradient.
    QColor CorInicial() const { return corInicial_; }
    QColor CorFinal() const { return corFinal_; }

    // A one-pixel black frame around the bar; on by default.
    void DefinirBorda(bool borda);
    bool Borda() const { return borda_; }

    // Text drawn centred on the bar in the widget's font and `CorTexto`; empty by default.
    void DefinirTexto(const QString& texto);
    QString Texto() const { return texto_; }
    void DefinirCorTexto(const QColor& cor);

  protected:
    void paintEvent(QPaintEvent* evento) override;

  private:
    QColor corInicial_;
    QColor corFinal_;
    QColor corTexto_{Qt::white};
    QString texto_;
    bool borda_ = true;
};
