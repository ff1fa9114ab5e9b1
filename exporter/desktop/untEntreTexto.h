// The text-entry window `TFrmEntreTexto` ("Mercanta - Pesquisa"): a fixed-size dialog, client
// area 483 x 177, with only a close box. A framed panel holds a black-to-white caption bar
// "Digite a informação desejada", the prompt "Informe os dados a serem pesquisados" and the entry
// field `edTexto`; below sit "&Ok" (`Autorizar`, default button, answer 1) and "&Cancelar"
// (`Cancelar`, cancel button, answer 2), and an empty status bar.
//
// The entry field is flat, on the info-tip background colour, turns what it holds into upper case
// and does not select its text when it receives the focus. Closing the window, or Esc, answers 2.
//
// Both programs create it at start-up and keep it hidden. The window owns its widgets. Nothing
// here raises.
#pragma once

#include <QDialog>
#include <QLineEdit>

class QFrame;
class QLabel;
class QPushButton;
class QStatusBar;
class TGradientGauge;

// The entry field: upper case only, caret kept (not a selection) when focused.
class TEdMaiusculas : public QLineEdit {
  public:
    explicit TEdMaiusculas(QWidget* parent = nullptr);

  protected:
    void focusInEvent(QFocusEvent* evento) override;
};

class TFrmEntreTexto : public QDialog {
  public:
    static constexpr int kLargura = 483;
    static constexpr int kAltura = 177;

    explicit TFrmEntreTexto(QWidget* parent = nullptr);

    QFrame* Panel1;
    TGradientGauge* GradientGauge1;
    QLabel* Label1;
    TEdMaiusculas* edTexto;
    QPushButton* Autorizar;
    QPushButton* Cancelar;
    QStatusBar* StatusBar1;

    void reject() override;
};
