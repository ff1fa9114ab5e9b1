// The wait window `TfrmAguarde`: a borderless 464 x 60 window, centred on the screen when shown,
// whose grey inner panel `Panel2` shows one text centred in white Arial 16 pt ("Aguarde..." at
// rest) inside a double lowered bevel.
//
// Pelorim creates it at start-up and keeps it hidden; the send run writes its stage texts into
// `Panel2` and repaints the window while it stays hidden. The window owns its widgets and takes
// no input. Nothing here raises.
#pragma once

#include <QWidget>

class QFrame;
class QLabel;

class TfrmAguarde : public QWidget {
  public:
    static constexpr int kLargura = 464;
    static constexpr int kAltura = 60;

    explicit TfrmAguarde(QWidget* parent = nullptr);

    QFrame* Panel1;  // double lowered bevel filling the window
    QLabel* Panel2;  // the grey text panel

  protected:
    void showEvent(QShowEvent* evento) override;
};
