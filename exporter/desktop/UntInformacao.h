// The information window `TfrmInformacao`: a borderless message window (see JanelaMensagem.h),
// 612 x 183 at rest, with an enabled close glyph, a 97 x 97 picture, a bold red third line and
// one button, "&OK".
//
// Every way of closing it answers `mrCancel` (2): the "&OK" button (click, Enter while it has the
// focus, Esc since it is the cancel button), the close glyph, and the system's close command.
//
// Its title is either the fixed text "Mercanta - Atenção " (Pelorim) or, for the updater, the
// application title (Aplicacao.h) followed by "  - Atenção ", set on every showing.
//
// The window owns its widgets. Nothing here raises.
#pragma once

#include "exporter/desktop/JanelaMensagem.h"

class QPushButton;

// Which title the information window shows.
enum class TituloInformacao {
    Fixo,         // "Mercanta - Atenção ", set once
    DoAplicativo  // application title + " " + " - Atenção ", set on every showing
};

class TfrmInformacao : public TJanelaMensagem {
  public:
    static constexpr int kLargura = 612;
    static constexpr int kAltura = 183;

    explicit TfrmInformacao(QWidget* parent = nullptr,
                            TituloInformacao titulo = TituloInformacao::Fixo);

    QPushButton* BitBtn1;  // "&OK"

  protected:
    void PosicionarBotoes(QSize area) override;
    void showEvent(QShowEvent* evento) override;

  private:
    // Shared by "&OK" and the close glyph.
    void BitBtn1Click();

    TituloInformacao titulo_;
};
