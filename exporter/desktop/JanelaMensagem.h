// The frame shared by the information window and the question window: a borderless dialog with a
// 41-pixel header strip (blue-to-navy gradient bar, white title, close glyph at the right end) and
// a body (blue panel holding a bevelled inner panel with a picture, three text lines and the
// buttons of the concrete window).
//
// Layout: the text lines start 120 pixels from the inner panel's left edge; the first line is
// one line sized to its text and clipped by the inner panel, the second has a fixed word-wrapped
// box, the third is word-wrapped and stretches with the window's height; the buttons sit at the
// bottom and move down when the window grows. Text lines show plain text, never markup.
//
// Moving: the window has no title bar. Pressing the left mouse button anywhere on the header strip
// (bar, title or glyph) and dragging moves the window; the body does not move it. A press on the
// enabled glyph that is released without moving still clicks it.
//
// Answers: the modal results are the codes below. Closing the window by the system's close
// command, or by `reject`, answers `mrCancel`. The window centres itself over the program's main
// window (see Aplicacao.h) when it is shown, or on the screen when there is none.
//
// The widgets are children of the window and are destroyed with it. Nothing here raises.
#pragma once

#include <QDialog>
#include <QPoint>

class QFrame;
class QLabel;
class QToolButton;
class TGradientGauge;

// Answer codes of the message windows.
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;

class TJanelaMensagem : public QDialog {
  public:
    // Height of the header strip, in pixels.
    static constexpr int kAlturaCabecalho = 41;
    // Distance of the text lines from the inner panel's left edge.
    static constexpr int kInicioTexto = 120;

    TGradientGauge* Cabecalho;  // header strip: the gradient bar
    QLabel* Label1;             // title, on the bar
    QToolButton* SpeedButton1;  // close glyph at the right end of the bar
    QFrame* Panel1;             // blue body panel
    QFrame* Panel2;             // inner panel with lowered bevel
    QLabel* Image1;             // picture at the inner panel's left
    QLabel* Linha1;
    QLabel* Linha2;
    QLabel* Linha3;

    void reject() override;

    // Lays the window out for its current size and texts; called on every resize.
    void Posicionar();

  protected:
    // `tamanho` is the window's size at rest; `ladoImagem` the side of the square picture;
    // `simbolo` the character drawn on it.
    TJanelaMensagem(QWidget* parent, QSize tamanho, int ladoImagem, QChar simbolo,
                    const QColor& corImagem);

    // Sets the header title and sizes its label to the text.
    void DefinirTitulo(const QString& titulo);

    // Places the concrete window's buttons; `area` is the inner panel's size.
    virtual void PosicionarBotoes(QSize area);

    void showEvent(QShowEvent* evento) override;
    void resizeEvent(QResizeEvent* evento) override;
    bool eventFilter(QObject* alvo, QEvent* evento) override;

  private:
    bool arrastando_ = false;
    bool movido_ = false;
    QPoint origemCursor_;
    QPoint origemJanela_;
};
