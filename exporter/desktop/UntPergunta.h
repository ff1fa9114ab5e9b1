// The question window `TfrmInfo`: a borderless message window (see JanelaMensagem.h), 614 x 173
// at rest, with a disabled close glyph, an 89 x 89 picture and two buttons.
//
// Answers: "&Sim" (click, Alt+S, Enter while it has the focus; it is the default button) gives
// `mrYes` (6); "&Não" (click, Alt+N, Esc, Enter while it has the focus) gives `mrNo` (7); the
// system's close command gives `mrCancel` (2).
//
// On every showing the window focuses "&Sim" when the hidden label `lbbotao` holds exactly "1"
// and "&Não" otherwise, then titles itself with the application title (Aplicacao.h) followed by
// " - Atenção".
//
// The window owns its widgets. Nothing here raises.
#pragma once

#include "exporter/desktop/JanelaMensagem.h"

class QPushButton;

class TfrmInfo : public TJanelaMensagem {
  public:
    static constexpr int kLargura = 614;
    static constexpr int kAltura = 173;

    explicit TfrmInfo(QWidget* parent = nullptr);

    QPushButton* BitBtn1;  // "&Sim"
    QPushButton* BitBtn2;  // "&Não"
    QLabel* lbbotao;       // hidden: the caller's default-button choice

  protected:
    void PosicionarBotoes(QSize area) override;
    void showEvent(QShowEvent* evento) override;
    void keyPressEvent(QKeyEvent* evento) override;
};
