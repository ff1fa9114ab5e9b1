// The updater's window `TfrmPrincipal` (Qt Widgets) and the application object that shows the
// general error box.
//
// `TfrmPrincipal` owns the banner `Image1`, the status label `lblStatus`, the progress bar
// `pbprogresso` and the 1,500 ms timer `Timer1`, which starts when the window is created. When the
// timer fires, `Timer1Timer` looks `CodigoPacote` up in the package table and, for 1 to 6, runs
// one update (updater/renzio) with this window as what it shows; then the timer stays off. The
// database module is the caller's (`DefinirDados`, before the timer fires). The window applies
// the run's texts as they come and keeps processing events during the download, so it repaints
// and can be closed: closing it during the download stops the transfer and ends the program
// before anything was changed.
//
// `Aviso` is the message box "Atenção" with the information icon: kind "!" with OK (answer 1),
// "?" with Yes (6) and No (7); any other kind shows nothing and answers 0.
//
// `TAplicacaoRenzio` catches what escapes an event handler (an unpacking error of the timer's
// run, for instance) and shows it in the application's error box: titled with the application
// title, stop icon, the error's message with a full stop added when it ends in none; the program
// keeps running. Use everything here from the user-interface thread.
#pragma once

#include <QApplication>
#include <QWidget>
#include <cstdint>
#include <string>

#include "updater/renzio/untPrincipal.h"

class QLabel;
class QProgressBar;
class QTimer;

class TAplicacaoRenzio : public QApplication {
  public:
    TAplicacaoRenzio(int& argc, char** argv);
    bool notify(QObject* alvo, QEvent* evento) override;
};

// The error box's text: the message, with a full stop added when it ends in none.
QString MensagemDeErro(const QString& mensagem);
// Shows the application's error box (modal).
void MostrarErroAplicacao(const QString& mensagem);
// The plain message window with an OK button, titled with the application title.
void MostrarMensagemSimples(const std::string& texto);

class TfrmPrincipal : public QWidget, public renzio::Tela {
  public:
    static constexpr int kLargura = 499;
    static constexpr int kAltura = 156;

    explicit TfrmPrincipal(renzio::Configuracao configuracao, QWidget* parent = nullptr);

    void DefinirDados(renzio::TdmDados* dados) { dados_ = dados; }

    QLabel* Image1;
    QLabel* lblStatus;
    QProgressBar* pbprogresso;
    QTimer* Timer1;
    std::int32_t CodigoPacote = 0;

    void Timer1Timer();
    int Aviso(const std::string& texto, const std::string& tipo) override;

    // renzio::Tela
    void DesligarTimer() override;
    void Mostrar(const renzio::EstadoJanela& estado) override;
    void ProcessarEventos() override;
    void Encerrar() override;
    bool Fechada() const override { return fechada_; }

  protected:
    void closeEvent(QCloseEvent* evento) override;

  private:
    renzio::Configuracao configuracao_;
    renzio::TdmDados* dados_ = nullptr;
    bool fechada_ = false;
};
