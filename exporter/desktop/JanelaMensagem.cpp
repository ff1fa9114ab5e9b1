/*
 * Builds a frameless message window: a gradient header with a title label and close glyph, over a
 * blue body panel that holds a sunken inner panel with a picture and three text lines. Posicionar
 * lays everything out from the current size on each resize, and ends by calling the
 * PosicionarBotoes hook, which does nothing here. showEvent centres the window over the visible
 * main window, or else over the primary screen. eventFilter on the header parts lets the user drag
 * the window. Any rejection, Escape included, ends with mrCancel.
 */
#include "exporter/desktop/JanelaMensagem.h"

#include <algorithm>

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QToolButton>

#include "exporter/desktop/Aplicacao.h"
#include "exporter/desktop/GradientGauge.h"

namespace {

constexpr int kMargemPainel = 4;  // blue border of the body around the inner panel
constexpr int kLarguraGlifo = 39;
constexpr int kAlturaGlifo = 40;
constexpr int kTopoLinha1 = 10;
constexpr int kTopoLinha2 = 32;
constexpr int kAlturaLinha2 = 14;
constexpr int kTopoLinha3 = 48;
constexpr int kMargemDireita = 12;
// 8 + 27 + 6 = 41 pixels are kept free below the third line.
constexpr int kReservaBotoes = 8 + 27 + 6;  // bottom margin, button height, gap above them

QFont Verdana(int pontos, bool negrito) {
    QFont fonte(QStringLiteral("Verdana"));
    fonte.setPointSize(pontos);
    fonte.setBold(negrito);
    return fonte;
}

// Draws a circle inset 2 pixels, filled with the colour and outlined in a darker 2-pixel pen, with
// the symbol in bold white at 3/5 of the side. A side of 40 gives a 36-pixel circle and 24-pixel
// text.
QPixmap Figura(int lado, QChar simbolo, const QColor& cor) {
    QPixmap figura(lado, lado);
    figura.fill(Qt::transparent);
    QPainter pintor(&figura);
    pintor.setRenderHint(QPainter::Antialiasing);
    const QRectF circulo(2, 2, lado - 4, lado - 4);
    pintor.setPen(QPen(cor.darker(150), 2));
    pintor.setBrush(cor);
    pintor.drawEllipse(circulo);
    QFont fonte(QStringLiteral("Verdana"));
    fonte.setBold(true);
    fonte.setPixelSize(lado * 3 / 5);
    pintor.setFont(fonte);
    pintor.setPen(Qt::white);
    pintor.drawText(circulo, Qt::AlignCenter, QString(simbolo));
    return figura;
}

QPixmap Cruz(const QColor& cor) {
    QPixmap glifo(16, 16);
    glifo.fill(Qt::transparent);
    QPainter pintor(&glifo);
    pintor.setRenderHint(QPainter::Antialiasing);
    pintor.setPen(QPen(cor, 2.5, Qt::SolidLine, Qt::RoundCap));
    pintor.drawLine(QPointF(3, 3), QPointF(13, 13));
    pintor.drawLine(QPointF(13, 3), QPointF(3, 13));
    return glifo;
}

// The disabled state gets a muted cross so that an inactive close glyph looks different.
QIcon GlifoFechar() {
    QIcon glifo(Cruz(Qt::white));
    glifo.addPixmap(Cruz(QColor(110, 110, 170)), QIcon::Disabled);
    return glifo;
}

// Plain text keeps message contents from being read as rich text; the label is a Qt child of dono,
// which deletes it.
QLabel* Linha(QWidget* dono, const QFont& fonte, bool quebra) {
    auto* linha = new QLabel(dono);
    linha->setTextFormat(Qt::PlainText);
    linha->setFont(fonte);
    linha->setWordWrap(quebra);
    linha->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return linha;
}

}  // namespace

TJanelaMensagem::TJanelaMensagem(QWidget* parent, QSize tamanho, int ladoImagem, QChar simbolo,
                                 const QColor& corImagem)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    Cabecalho = new TGradientGauge(QColor(0, 0, 255), QColor(0, 0, 128), this);

    Label1 = new QLabel(Cabecalho);
    Label1->setTextFormat(Qt::PlainText);
    Label1->setFont(Verdana(14, true));
    QPalette branco = Label1->palette();
    branco.setColor(QPalette::WindowText, Qt::white);
    Label1->setPalette(branco);

    SpeedButton1 = new QToolButton(Cabecalho);
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setIcon(GlifoFechar());
    SpeedButton1->setFocusPolicy(Qt::NoFocus);

    Panel1 = new QFrame(this);
    Panel1->setAutoFillBackground(true);
    QPalette azul = Panel1->palette();
    azul.setColor(QPalette::Window, QColor(0, 0, 255));
    Panel1->setPalette(azul);

    Panel2 = new QFrame(Panel1);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel2->setLineWidth(1);
    Panel2->setAutoFillBackground(true);
    QPalette face = Panel2->palette();
    // The inner panel takes the application's window colour explicitly; otherwise it would inherit
    // Panel1's blue.
    face.setColor(QPalette::Window, QGuiApplication::palette().color(QPalette::Window));
    Panel2->setPalette(face);

    Image1 = new QLabel(Panel2);
    Image1->setPixmap(Figura(ladoImagem, simbolo, corImagem));
    Image1->setGeometry(12, 12, ladoImagem, ladoImagem);

    Linha1 = Linha(Panel2, Verdana(10, true), false);
    Linha2 = Linha(Panel2, Verdana(8, false), true);
    Linha3 = Linha(Panel2, Verdana(8, false), true);

    // A press on the header, the title or the glyph all start a drag.
    for (QWidget* parte : {static_cast<QWidget*>(Cabecalho), static_cast<QWidget*>(Label1),
                           static_cast<QWidget*>(SpeedButton1)}) {
        parte->installEventFilter(this);
    }

    // Every part exists by now, so resizeEvent can lay them all out.
    resize(tamanho);
}

void TJanelaMensagem::DefinirTitulo(const QString& titulo) {
    Label1->setText(titulo);
    Label1->adjustSize();
    // Centres the title vertically in the header: a label 10 pixels shorter than the header lands
    // at y = 5.
    Label1->move(8, (kAlturaCabecalho - Label1->height()) / 2);
    setWindowTitle(titulo);
}

void TJanelaMensagem::reject() {
    // Every rejection path returns mrCancel rather than QDialog::Rejected.
    done(mrCancel);
}

void TJanelaMensagem::PosicionarBotoes(QSize) {}

void TJanelaMensagem::Posicionar() {
    const int largura = width();
    const int altura = height();
    Cabecalho->setGeometry(0, 0, largura, kAlturaCabecalho);
    SpeedButton1->setGeometry(largura - kLarguraGlifo - 1, 0, kLarguraGlifo, kAlturaGlifo);
    // Keeps the glyph above the gauge and the title where they overlap.
    SpeedButton1->raise();
    Panel1->setGeometry(0, kAlturaCabecalho, largura, altura - kAlturaCabecalho);
    Panel2->setGeometry(kMargemPainel, kMargemPainel, Panel1->width() - 2 * kMargemPainel,
                        Panel1->height() - 2 * kMargemPainel);

    const QSize area = Panel2->size();
    // The text width is the inner panel width minus kInicioTexto and 12. Linha3's height is
    // clamped to 0 so a short window never gets a negative height.
    const int larguraTexto = area.width() - kInicioTexto - kMargemDireita;
    Linha1->adjustSize();
    Linha1->move(kInicioTexto, kTopoLinha1);
    Linha2->setGeometry(kInicioTexto, kTopoLinha2, larguraTexto, kAlturaLinha2);
    Linha3->setGeometry(kInicioTexto, kTopoLinha3, larguraTexto,
                        std::max(0, area.height() - kTopoLinha3 - kReservaBotoes));
    PosicionarBotoes(area);
}

void TJanelaMensagem::showEvent(QShowEvent* evento) {
    // Only shows the program asks for are recentred; spontaneous ones from the window system keep
    // the current position. The move makes the window's centre meet the target's centre.
    if (!evento->spontaneous()) {
        QWidget* principal = JanelaPrincipal();
        QRect sobre;
        // Skips centring over itself and over a hidden main window.
        if (principal != nullptr && principal != this && principal->isVisible()) {
            sobre = principal->frameGeometry();
        } else if (QScreen* tela = QGuiApplication::primaryScreen(); tela != nullptr) {
            sobre = tela->geometry();
        }
        if (sobre.isValid()) {
            move(sobre.center() - rect().center());
        }
    }
    QDialog::showEvent(evento);
}

void TJanelaMensagem::resizeEvent(QResizeEvent* evento) {
    Posicionar();
    QDialog::resizeEvent(evento);
}

// The header strip behaves as the window's title bar while the left button is held: a press
// there anchors the window to the cursor, and every move with the button down drags it along.
bool TJanelaMensagem::eventFilter(QObject* alvo, QEvent* evento) {
    // The enabled glyph is the one case where presses and plain clicks must still reach the
    // target.
    const bool glifoAtivo = alvo == SpeedButton1 && SpeedButton1->isEnabled();
    switch (evento->type()) {
        case QEvent::MouseButtonPress: {
            auto* rato = static_cast<QMouseEvent*>(evento);
            if (rato->button() != Qt::LeftButton) {
                break;
            }
            arrastando_ = true;
            movido_ = false;
            origemCursor_ = rato->globalPosition().toPoint();
            origemJanela_ = pos();
            // The enabled glyph still gets its press, so that a click without movement closes.
            return !glifoAtivo;
        }
        case QEvent::MouseMove: {
            auto* rato = static_cast<QMouseEvent*>(evento);
            if (!arrastando_ || !(rato->buttons() & Qt::LeftButton)) {
                break;
            }
            const QPoint deslocamento = rato->globalPosition().toPoint() - origemCursor_;
            if (!deslocamento.isNull()) {
                movido_ = true;
                move(origemJanela_ + deslocamento);
            }
            // Moves during a drag are swallowed, so the parts under the cursor never see them.
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* rato = static_cast<QMouseEvent*>(evento);
            if (rato->button() != Qt::LeftButton || !arrastando_) {
                break;
            }
            arrastando_ = false;
            if (glifoAtivo && !movido_) {
                return false;  // a plain click on the glyph
            }
            if (glifoAtivo) {
                // After a drag the release is swallowed, so the glyph is released here; otherwise
                // it would stay drawn as pressed, with no click sent.
                SpeedButton1->setDown(false);
            }
            return true;
        }
        default:
            break;
    }
    return QDialog::eventFilter(alvo, evento);
}
