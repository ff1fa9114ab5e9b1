/*
 * Builds the updater's fixed-size main window and the application-wide handling of exceptions that
 * escape event handlers. TAplicacaoRenzio::notify catches them and queues a critical box titled
 * with the application title. The window starts a 1500 ms timer in its constructor. Its first tick
 * looks up the package for CodigoPacote and, when a data module has been set, runs
 * renzio::Atualizador with the window passed in. The tick then stops the timer, so the update is
 * tried once. Mostrar, Aviso and the other members are what the window shows and asks during that
 * run.
 */
#include "updater/janela/untPrincipal.h"

#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <exception>
#include <limits>

#include "exporter/desktop/Aplicacao.h"

namespace {

// The banner across the top: the maker's blues with the program's name.
QPixmap Banner() {
    QPixmap imagem(TfrmPrincipal::kLargura, 56);
    QPainter p(&imagem);
    QLinearGradient fundo(0, 0, imagem.width(), 0);
    fundo.setColorAt(0, QColor(0, 40, 120));
    fundo.setColorAt(1, QColor(40, 120, 210));
    p.fillRect(imagem.rect(), fundo);
    p.setPen(Qt::white);
    QFont grande(QStringLiteral("Verdana"), 15, QFont::Bold);
    p.setFont(grande);
    p.drawText(QRect(16, 4, imagem.width() - 32, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Mercanta"));
    QFont pequena(QStringLiteral("Verdana"), 8);
    p.setFont(pequena);
    p.drawText(QRect(16, 32, imagem.width() - 32, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Atualização de sistemas"));
    return imagem;
}

}  // namespace

TAplicacaoRenzio::TAplicacaoRenzio(int& argc, char** argv) : QApplication(argc, argv) {}

// The caught exception's text is copied into the queued lambda, so the box opens after the failing
// event's delivery is over, outside the handler that threw.
bool TAplicacaoRenzio::notify(QObject* alvo, QEvent* evento) {
    try {
        return QApplication::notify(alvo, evento);
    } catch (const std::exception& e) {
        const QString mensagem = QString::fromStdString(e.what());
        QMetaObject::invokeMethod(
            this, [mensagem] { MostrarErroAplicacao(mensagem); }, Qt::QueuedConnection);
    } catch (...) {
        QMetaObject::invokeMethod(
            this, [] { MostrarErroAplicacao(QStringLiteral("Erro desconhecido")); },
            Qt::QueuedConnection);
    }
    // An event whose handler threw is reported as not handled.
    return false;
}

// An empty message stays empty, "Falhou." stays unchanged, and "Error creating ./Pelorim" becomes
// "Error creating ./Pelorim.".
QString MensagemDeErro(const QString& mensagem) {
    if (mensagem.isEmpty() || mensagem.endsWith(QLatin1Char('.')))
        return mensagem;
    return mensagem + QLatin1Char('.');
}

void MostrarErroAplicacao(const QString& mensagem) {
    QMessageBox caixa(QMessageBox::Critical, TituloAplicacao(), MensagemDeErro(mensagem),
                      QMessageBox::Ok, JanelaPrincipal());
    caixa.exec();
}

void MostrarMensagemSimples(const std::string& texto) {
    QMessageBox caixa(QMessageBox::NoIcon, TituloAplicacao(), QString::fromStdString(texto),
                      QMessageBox::Ok, JanelaPrincipal());
    caixa.exec();
}

// CustomizeWindowHint with only the title and close hints leaves the window without minimize and
// maximize buttons.
TfrmPrincipal::TfrmPrincipal(renzio::Configuracao configuracao, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      configuracao_(std::move(configuracao)) {
    setWindowTitle(QStringLiteral("ZorvUpdate..."));
    setFixedSize(kLargura, kAltura);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

    Image1 = new QLabel(this);
    Image1->setGeometry(0, 0, kLargura, 56);
    Image1->setPixmap(Banner());

    lblStatus = new QLabel(QStringLiteral("Baixando..."), this);
    lblStatus->move(8, 104);
    // The minimum width lets the label span the window width less two 8-pixel margins.
    lblStatus->setMinimumWidth(kLargura - 16);

    pbprogresso = new QProgressBar(this);
    pbprogresso->setGeometry(8, 120, 481, 17);
    pbprogresso->setRange(0, 100);
    pbprogresso->setValue(0);
    pbprogresso->setTextVisible(false);

    Timer1 = new QTimer(this);
    Timer1->setInterval(renzio::kIntervaloTimer);
    connect(Timer1, &QTimer::timeout, this, &TfrmPrincipal::Timer1Timer);
    Timer1->start();

    // Centred on the desktop.
    if (const QScreen* tela = screen())
        move(tela->availableGeometry().center() - rect().center());
}

void TfrmPrincipal::Timer1Timer() {
    // An unknown package number or a missing data module skips the update. The timer is stopped in
    // every case, so a later tick never repeats the run.
    if (const auto pacote = renzio::BuscarPacote(CodigoPacote); pacote && dados_ != nullptr) {
        renzio::Atualizador atualizador(configuracao_, *dados_, *this);
        atualizador.AtualizarPacote(std::string(pacote->produto), std::string(pacote->download));
    }
    Timer1->stop();
}

int TfrmPrincipal::Aviso(const std::string& texto, const std::string& tipo) {
    QMessageBox::StandardButtons botoes;
    if (tipo == "!")
        botoes = QMessageBox::Ok;
    else if (tipo == "?")
        botoes = QMessageBox::Yes | QMessageBox::No;
    else
        return 0;
    QMessageBox caixa(QMessageBox::Information, QStringLiteral("Atenção"),
                      QString::fromStdString(texto), botoes, isVisible() ? this : nullptr);
    switch (caixa.exec()) {
        case QMessageBox::Ok:
            return 1;
        case QMessageBox::Yes:
            return 6;
        case QMessageBox::No:
            return 7;
        default:
            return 2;  // closed without an answer
    }
}

void TfrmPrincipal::DesligarTimer() {
    Timer1->stop();
}

void TfrmPrincipal::Mostrar(const renzio::EstadoJanela& estado) {
    setWindowTitle(QString::fromStdString(estado.caption));
    lblStatus->setText(QString::fromStdString(estado.status));
    // The label is resized to fit each new status text.
    lblStatus->adjustSize();
    lblStatus->setVisible(estado.status_visivel);
    // The bar counts in bytes; a size beyond its range is shown in kilobytes.
    const bool grande = estado.maximo > std::numeric_limits<int>::max();
    // Example: a maximum of 6000000000 exceeds INT_MAX, so both values are divided by 1024, giving
    // 5859375 and 2929687.
    const std::int64_t escala = grande ? 1024 : 1;
    pbprogresso->setMaximum(static_cast<int>(estado.maximo / escala));
    pbprogresso->setValue(static_cast<int>(estado.posicao / escala));
    pbprogresso->setVisible(estado.barra_visivel);
}

void TfrmPrincipal::ProcessarEventos() {
    QCoreApplication::processEvents();
}

void TfrmPrincipal::Encerrar() {
    // The quit is queued, so whatever called Encerrar finishes first and the application ends on
    // the next pass of the event loop.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TfrmPrincipal::closeEvent(QCloseEvent* evento) {
    // The user's close is recorded in fechada_ before the default handling closes the window.
    fechada_ = true;
    QWidget::closeEvent(evento);
}
