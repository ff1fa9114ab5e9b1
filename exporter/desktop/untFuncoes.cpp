/*
 * Builds, sizes, shows and destroys the program's information and question windows.
 * `MostraMensagem` counts the third line's characters with `Caracteres`, asks `AlturaInformacao`
 * or `AlturaPergunta` for a height from that count and the primary screen's height, fills the
 * three labels, positions the window and runs it modally, then deletes it. Both height rules
 * compute in `long long` and pass through `Limitar`, which only acts when the height is strictly
 * above the screen's.
 */
#include "exporter/desktop/untFuncoes.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <limits>

#include "exporter/desktop/Aplicacao.h"
#include "exporter/desktop/UntInformacao.h"
#include "exporter/desktop/UntPergunta.h"

namespace {

// Pixels added for each further step of characters in either height rule.
constexpr int kPassoLinha = 14;

// Applies the screen limit; the arithmetic is done wide so that a huge text cannot overflow.
int Limitar(long long altura, int alturaTela) {
    // A height equal to the screen's is kept; only a larger one changes, e.g. screen 768 and
    // height 800 give 718.
    if (altura > alturaTela) {
        return alturaTela - 50;
    }
    return static_cast<int>(altura);
}

qsizetype Caracteres(const QString& texto) {
    qsizetype quantos = 0;
    for (auto it = texto.cbegin(); it != texto.cend(); ++it) {
        // A low surrogate right after a high surrogate belongs to the pair already counted; a lone
        // surrogate still counts as one character.
        if (!(it->isLowSurrogate() && it != texto.cbegin() && (it - 1)->isHighSurrogate())) {
            ++quantos;
        }
    }
    return quantos;
}

int AlturaTela() {
    const QScreen* tela = QGuiApplication::primaryScreen();
    // With no primary screen the limit is the largest int, so `Limitar` never shortens the window.
    return tela != nullptr ? tela->geometry().height() : std::numeric_limits<int>::max();
}

}  // namespace

int AlturaInformacao(qsizetype caracteres, int alturaTela) {
    const long long n = caracteres;
    // Example: 300 characters give 300 / 60 - 2 = 3, so kAltura + 42; from 181 to 239 characters
    // the window is one step (14) taller.
    const long long altura =
        n <= 180 ? TfrmInformacao::kAltura : TfrmInformacao::kAltura + kPassoLinha * (n / 60 - 2);
    return Limitar(altura, alturaTela);
}

int AlturaPergunta(qsizetype caracteres, int alturaTela) {
    const long long n = caracteres;
    const long long altura =
        n <= 120 ? TfrmInfo::kAltura : TfrmInfo::kAltura + kPassoLinha * (n / 80 - 1);
    return Limitar(altura, alturaTela);
}

// The window is created on the heap under the main window and released through a guarded
// pointer, so that it is destroyed exactly once even if its owner goes first.
int MostraMensagem(const QString& linha1, const QString& linha2, const QString& linha3,
                   const QString& tipo, const QString& botaoPadrao) {
    const qsizetype n = Caracteres(linha3);
    // The guarded pointer turns null if the parent destroys the window first, and deleting null
    // does nothing.
    QPointer<TJanelaMensagem> janela;
    if (tipo == QStringLiteral("!")) {
        janela = new TfrmInformacao(JanelaPrincipal());
        janela->resize(janela->width(), AlturaInformacao(n, AlturaTela()));
    } else if (tipo == QStringLiteral("?")) {
        auto* pergunta = new TfrmInfo(JanelaPrincipal());
        pergunta->resize(pergunta->width(), AlturaPergunta(n, AlturaTela()));
        pergunta->lbbotao->setText(botaoPadrao);
        janela = pergunta;
    } else {
        // An unknown kind returns before any window is created.
        return 0;
    }
    janela->Linha1->setText(linha1);
    janela->Linha2->setText(linha2);
    janela->Linha3->setText(linha3);
    janela->Posicionar();
    const int resposta = janela->exec();
    // `data()` is null when the window is already gone, making this delete a no-op.
    delete janela.data();
    return resposta;
}
