// Tests of the shared message, question, wait and text-entry windows under Qt's offscreen
// platform. Modal windows are answered from a polling timer that finds the active modal window.
#define QTEST_QPA_MOUSE_HANDLING  // mouse events travel through the window, as real ones do

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "exporter/desktop/Aplicacao.h"
#include "exporter/desktop/GradientGauge.h"
#include "exporter/desktop/UntInformacao.h"
#include "exporter/desktop/UntPergunta.h"
#include "exporter/desktop/untAguarde.h"
#include "exporter/desktop/untEntreTexto.h"
#include "exporter/desktop/untFuncoes.h"

// Readable failure messages for the Qt values the tests compare.
void PrintTo(const QPoint& p, std::ostream* os) {
    *os << "(" << p.x() << ", " << p.y() << ")";
}
// Prints width x height so failed size comparisons read plainly.
void PrintTo(const QSize& s, std::ostream* os) {
    *os << s.width() << " x " << s.height();
}
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// One QApplication for the whole binary, on the offscreen platform.
class AmbienteQt : public testing::Environment {
  public:
    void SetUp() override {
        // These are set before the QApplication exists, since the platform is chosen when it is
        // constructed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        aplicacao_ = std::make_unique<QApplication>(argc_, argv_);
        DefinirTituloAplicacao(QStringLiteral("Pelorim"));
    }
    void TearDown() override { aplicacao_.reset(); }

  private:
    // QApplication keeps references to argc and argv, so both live as members for as long as it
    // does.
    int argc_ = 1;
    char nome_[16] = "desktop_test";
    char* argv_[2] = {nome_, nullptr};
    std::unique_ptr<QApplication> aplicacao_;
};

// Registered during static initialisation; gtest takes ownership of the environment and runs SetUp
// before any test.
[[maybe_unused]] testing::Environment* const kAmbiente =
    testing::AddGlobalTestEnvironment(new AmbienteQt);

// What a test saw of the modal window before answering it.
struct Visto {
    bool apareceu = false;
    int altura = 0;
    int largura = 0;
    QString titulo;
    QString focado;  // text of the focused button
};

// Waits for the next modal window, records it and runs `acao` on it. If the window is still
// open long after that, it is closed with -1 so that a broken answer fails instead of hanging.
class Respondedor {
  public:
    // Polling every 5 ms works because each modal window runs a nested event loop, which keeps
    // firing this timer while MostraMensagem is blocked.
    explicit Respondedor(std::function<void(QDialog&)> acao) : acao_(std::move(acao)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Verificar(); });
        timer_.start(5);
    }
    const Visto& visto() const { return visto_; }

  private:
    void Verificar() {
        auto* modal = dynamic_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal == nullptr || !modal->isVisible()) {
            return;
        }
        // The counter rises only while a visible modal window is found, so a window left open for
        // about 400 polls (roughly 2 s) is ended with -1. The expected-answer check then fails
        // instead of the test hanging.
        if (++esperas_ > 400) {
            modal->done(-1);
            return;
        }
        // Keyboard shortcuts reach only the active window, as they do for a user.
        if (visto_.apareceu || !modal->isActiveWindow()) {
            return;
        }
        visto_.apareceu = true;
        visto_.altura = modal->height();
        visto_.largura = modal->width();
        // Label1 is the header title of the shared frame; other dialogs leave titulo empty.
        if (auto* janela = dynamic_cast<TJanelaMensagem*>(modal)) {
            visto_.titulo = janela->Label1->text();
        }
        // focusWidget is read before acao_ runs, so focado reflects the focus chosen in showEvent.
        if (auto* botao = dynamic_cast<QPushButton*>(modal->focusWidget())) {
            visto_.focado = botao->text();
        }
        acao_(*modal);
    }

    std::function<void(QDialog&)> acao_;
    QTimer timer_;
    Visto visto_;
    int esperas_ = 0;
};

QPushButton* Botao(QDialog& janela, const QString& texto) {
    // The comparison uses the full text, mnemonic ampersand included. A missing button fails the
    // test and returns null, which the callers skip.
    for (auto* botao : janela.findChildren<QPushButton*>()) {
        if (botao->text() == texto) {
            return botao;
        }
    }
    ADD_FAILURE() << "no button " << texto.toStdString();
    return nullptr;
}

std::function<void(QDialog&)> Clicar(const QString& texto) {
    return [texto](QDialog& janela) {
        if (QPushButton* botao = Botao(janela, texto)) {
            // mouseClick without a position presses and releases at the button's centre.
            QTest::mouseClick(botao, Qt::LeftButton);
        }
    };
}

std::function<void(QDialog&)> Tecla(Qt::Key tecla, Qt::KeyboardModifiers modificadores = {}) {
    return [tecla, modificadores](QDialog& janela) {
        // Keys go to the focused button, so Enter and Esc act on whichever button showEvent
        // focused; without a focus they go to the dialog.
        QWidget* alvo = janela.focusWidget() != nullptr ? janela.focusWidget() : &janela;
        QTest::keyClick(alvo, tecla, modificadores);
    };
}

std::function<void(QDialog&)> FecharPeloSistema() {
    // close() takes the system close path, which answers mrCancel for both message windows.
    return [](QDialog& janela) { janela.close(); };
}

const QString kPerguntaMensal =
    QStringLiteral("Os xmls das vendas do mês anteior ainda não foram enviados");

struct Resposta {
    const char* caso;
    // Text placed in the hidden default-button label: "1" focuses "&Sim" and anything else focuses
    // "&Não".
    QString botaoPadrao;
    std::function<void(QDialog&)> acao;
    int esperado;
};

TEST(MostraMensagem, QuestionWindowAnswersByButtonKeyAndClose) {
    // "Alt+S" with "2" shows that the mnemonic works even while "&Não" has the focus. "Esc with
    // Sim focused" shows that Esc answers mrNo rather than mrCancel.
    const Resposta casos[] = {
        {"click Sim", "1", Clicar("&Sim"), mrYes},
        {"click Nao", "1", Clicar("&Não"), mrNo},
        {"Alt+S", "2", Tecla(Qt::Key_S, Qt::AltModifier), mrYes},
        {"Alt+N", "1", Tecla(Qt::Key_N, Qt::AltModifier), mrNo},
        {"Enter on Sim", "1", Tecla(Qt::Key_Return), mrYes},
        {"Enter on Nao", "2", Tecla(Qt::Key_Return), mrNo},
        {"Esc with Sim focused", "1", Tecla(Qt::Key_Escape), mrNo},
        {"system close", "1", FecharPeloSistema(), mrCancel},
    };
    for (const Resposta& c : casos) {
        SCOPED_TRACE(c.caso);
        // The responder is created before the modal call so its timer runs inside that call's
        // loop, and it is destroyed after each case, which stops its timer.
        Respondedor respondedor(c.acao);
        const int resposta = MostraMensagem(QStringLiteral("Deseja enviar os XMls Agora?"), {},
                                            kPerguntaMensal, QStringLiteral("?"), c.botaoPadrao);
        EXPECT_TRUE(respondedor.visto().apareceu);
        EXPECT_EQ(resposta, c.esperado);
    }
}

TEST(MostraMensagem, InformationWindowAnswersCancelHoweverClosed) {
    // Every way of closing, including Esc and the glyph, must give mrCancel together with the
    // fixed title.
    const std::pair<const char*, std::function<void(QDialog&)>> casos[] = {
        {"click OK", Clicar("&OK")},
        {"Enter", Tecla(Qt::Key_Return)},
        {"Esc", Tecla(Qt::Key_Escape)},
        {"Alt+O", Tecla(Qt::Key_O, Qt::AltModifier)},
        {"close glyph",
         [](QDialog& janela) {
             QTest::mouseClick(dynamic_cast<TfrmInformacao&>(janela).SpeedButton1, Qt::LeftButton);
         }},
        {"system close", FecharPeloSistema()},
    };
    for (const auto& [caso, acao] : casos) {
        SCOPED_TRACE(caso);
        Respondedor respondedor(acao);
        EXPECT_EQ(MostraMensagem(QStringLiteral("Aviso"), QStringLiteral("segunda"),
                                 QStringLiteral("terceira"), QStringLiteral("!"), QString()),
                  mrCancel);
        EXPECT_TRUE(respondedor.visto().apareceu);
        EXPECT_EQ(respondedor.visto().titulo, QStringLiteral("Mercanta - Atenção "));
    }
}

TEST(MostraMensagem, DefaultButtonTextChoosesFocusAndTitleFollowsApplication) {
    const std::pair<QString, QString> casos[] = {
        {"1", "&Sim"}, {"2", "&Não"}, {" 1", "&Não"}, {"1 ", "&Não"}, {"", "&Não"},
    };
    for (const auto& [botaoPadrao, focado] : casos) {
        SCOPED_TRACE(botaoPadrao.toStdString());
        Respondedor respondedor(FecharPeloSistema());
        MostraMensagem(QStringLiteral("Deseja enviar os XMls Agora?"), {}, kPerguntaMensal,
                       QStringLiteral("?"), botaoPadrao);
        EXPECT_EQ(respondedor.visto().focado, focado);
        EXPECT_EQ(respondedor.visto().titulo, QStringLiteral("Pelorim - Atenção"));
    }
}

TEST(MostraMensagem, OtherKindsShowNothingAndAnswerZero) {
    // Kinds other than exactly "?" or "!" open nothing and return 0.
    for (const QString& tipo : {QStringLiteral("i"), QStringLiteral(""), QStringLiteral("?!"),
                                QStringLiteral(" ?"), QStringLiteral("!!")}) {
        SCOPED_TRACE(tipo.toStdString());
        Respondedor respondedor(FecharPeloSistema());
        EXPECT_EQ(MostraMensagem(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                 tipo, QStringLiteral("1")),
                  0);
        // Gives the polling timer a chance to run, so apareceu stays false only because no window
        // appeared.
        QCoreApplication::processEvents();
        EXPECT_FALSE(respondedor.visto().apareceu);
    }
}

// The height rows for every band of third-line lengths, at both ends of each band.
TEST(AlturaJanela, FollowsThirdLineLengthInSteps) {
    struct Faixa {
        // de and ate are third-line character counts; informacao and pergunta are the expected
        // heights. The heights rise in 14-pixel steps, for example 181 characters giving 183 + 14
        // = 197.
        int de, ate, informacao, pergunta;
    };
    const Faixa faixas[] = {
        {0, 120, 183, 173},   {121, 159, 183, 173}, {160, 180, 183, 187}, {181, 239, 197, 187},
        {240, 299, 211, 201}, {300, 319, 225, 201}, {320, 359, 225, 215},
    };
    // A screen this tall never triggers the cut, so only the band rows are checked.
    constexpr int kTelaGrande = 100000;
    for (const Faixa& f : faixas) {
        for (int n : {f.de, f.ate}) {
            SCOPED_TRACE(n);
            EXPECT_EQ(AlturaInformacao(n, kTelaGrande), f.informacao);
            EXPECT_EQ(AlturaPergunta(n, kTelaGrande), f.pergunta);
        }
    }
}

TEST(AlturaJanela, OnlyAHeightAboveTheScreenIsCutToScreenLess50) {
    // 3000 characters exceed a 600-pixel screen, so both heights become 600 - 50 = 550.
    EXPECT_EQ(AlturaInformacao(3000, 600), 550);
    EXPECT_EQ(AlturaPergunta(3000, 600), 550);
    EXPECT_EQ(AlturaInformacao(181, 197), 197);  // equal to the screen: kept
    // 197 does not fit a 196-pixel screen, so the height drops to 196 - 50 = 146.
    EXPECT_EQ(AlturaInformacao(181, 196), 146);
    EXPECT_EQ(AlturaPergunta(160, 187), 187);
    EXPECT_EQ(AlturaPergunta(160, 186), 136);
    // A text far longer than any screen still gives a sane height, not an overflow.
    EXPECT_EQ(AlturaInformacao(qsizetype{1} << 40, 768), 718);
}

TEST(MostraMensagem, WindowsTakeTheHeightOfTheirThirdLine) {
    const int tela = QGuiApplication::primaryScreen()->geometry().height();
    // 3000 / 60 = 50, 50 - 2 = 48, 14 * 48 = 672, and 672 + 183 = 855; a shorter screen guarantees
    // that the 3000-character case is cut to tela - 50.
    ASSERT_LT(tela, 183 + 14 * (3000 / 60 - 2)) << "the offscreen screen should be the small one";
    struct Caso {
        const char* caso;
        QString tipo;
        qsizetype caracteres;
        int altura;
        int largura;
    };
    const Caso casos[] = {
        {"monthly reminder", "?", kPerguntaMensal.size(), 173, 614},
        {"question, 160", "?", 160, 187, 614},
        {"question again at rest", "?", 10, 173, 614},
        {"information, 181", "!", 181, 197, 612},
        {"information, 3000", "!", 3000, tela - 50, 612},
    };
    // 58 characters lie in the 0–120 band, hence 173 for the question window.
    ASSERT_EQ(kPerguntaMensal.size(), 58);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.caso);
        Respondedor respondedor(FecharPeloSistema());
        // The third line is made of c.caracteres copies of 'x', so only its length varies between
        // cases.
        MostraMensagem(QStringLiteral("Linha"), {}, QString(c.caracteres, QLatin1Char('x')), c.tipo,
                       QStringLiteral("1"));
        EXPECT_EQ(respondedor.visto().altura, c.altura);
        EXPECT_EQ(respondedor.visto().largura, c.largura);
    }
}

TEST(MostraMensagem, CountsCharactersNotBytesOrCodeUnits) {
    // 181 accented letters are 362 UTF-8 bytes; 181 letters outside the BMP are 362 code units.
    for (const QString& linha : {QString(181, QChar(0x00E7)),
                                 QString::fromUcs4(std::u32string(181, U'\U0001F600').c_str())}) {
        Respondedor respondedor(FecharPeloSistema());
        MostraMensagem(QStringLiteral("a"), {}, linha, QStringLiteral("!"), {});
        // 181 characters land in the 181–239 band, giving 197; counting 362 units would fall
        // outside that band.
        EXPECT_EQ(respondedor.visto().altura, 197);
    }
}

TEST(MostraMensagem, CentresOverTheVisibleMainWindow) {
    QWidget principal;
    principal.setGeometry(30, 40, 700, 500);
    principal.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&principal));
    // Registers the main window that message windows centre over while they are shown.
    DefinirJanelaPrincipal(&principal);
    QPoint centro;
    Respondedor respondedor([&centro](QDialog& janela) {
        centro = janela.frameGeometry().center();
        janela.close();
    });
    MostraMensagem(QStringLiteral("a"), {}, QStringLiteral("c"), QStringLiteral("?"), {});
    // Cleared so the windows in later tests centre on the screen again.
    DefinirJanelaPrincipal(nullptr);
    // A tolerance of 2 pixels absorbs the rounding of integer centres of windows with odd and even
    // sizes.
    EXPECT_LE((centro - principal.frameGeometry().center()).manhattanLength(), 2);
}

// Drags with the given button from a point of the window, in window coordinates.
void Arrastar(QWidget& janela, QPoint inicio, QPoint deslocamento,
              Qt::MouseButton botao = Qt::LeftButton) {
    // Events go to the QWindow, so with QTEST_QPA_MOUSE_HANDLING they pass through Qt's mouse
    // handling as real input does.
    QWindow* w = janela.windowHandle();
    ASSERT_NE(w, nullptr);
    const QPoint globalFinal = w->mapToGlobal(inicio) + deslocamento;
    QTest::mousePress(w, botao, {}, inicio);
    QTest::mouseMove(w, inicio + deslocamento / 2);
    // The window moves during the drag, so the final point is mapped back from a fixed global
    // point; without this the cursor would travel twice the offset relative to the screen.
    QTest::mouseMove(w, w->mapFromGlobal(globalFinal));
    QTest::mouseRelease(w, botao, {}, w->mapFromGlobal(globalFinal));
}

class Arrasto : public testing::Test {
  protected:
    template <typename Janela>
    void Mostrar(Janela& janela) {
        janela.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
        // Moved to a known place after exposure; processEvents delivers the move before the tests
        // read pos().
        janela.move(100, 80);
        QCoreApplication::processEvents();
    }
    const QPoint desloca_{40, 25};
};

TEST_F(Arrasto, HeaderBarTitleAndDisabledGlyphMoveTheQuestionWindow) {
    TfrmInfo janela;
    Mostrar(janela);
    const QPoint glifo = janela.SpeedButton1->geometry().center();
    const QPoint titulo = janela.Label1->geometry().center();
    // (350, 20) lies inside the 41-pixel header, on the bar away from the title and the glyph. The
    // disabled glyph still moves the window.
    for (const QPoint inicio : {QPoint(350, 20), titulo, glifo}) {
        SCOPED_TRACE(inicio.x());
        const QPoint antes = janela.pos();
        Arrastar(janela, inicio, desloca_);
        EXPECT_EQ(janela.pos(), antes + desloca_);
    }
    EXPECT_TRUE(janela.isVisible());
}

TEST_F(Arrasto, BodyRightButtonAndPlainMovesLeaveTheWindowInPlace) {
    TfrmInfo janela;
    Mostrar(janela);
    const QPoint antes = janela.pos();
    // y = 100 is below the 41-pixel header, so these presses land in the body.
    Arrastar(janela, QPoint(300, 100), desloca_);  // the body
    Arrastar(janela, QPoint(60, 130), desloca_);   // the picture inside the body
    // A right-button drag and the plain moves without a press must leave pos() unchanged.
    Arrastar(janela, QPoint(350, 20), desloca_, Qt::RightButton);
    QTest::mouseMove(janela.windowHandle(), QPoint(350, 20));
    QTest::mouseMove(janela.windowHandle(), QPoint(390, 30));
    EXPECT_EQ(janela.pos(), antes);
}

TEST_F(Arrasto, DraggingFromTheInformationGlyphMovesWithoutClosing) {
    TfrmInformacao janela;
    Mostrar(janela);
    const QPoint antes = janela.pos();
    Arrastar(janela, janela.SpeedButton1->geometry().center(), desloca_);
    EXPECT_EQ(janela.pos(), antes + desloca_);
    EXPECT_TRUE(janela.isVisible());
    // isDown being false shows that the drag left the glyph unpressed, which is why it did not
    // close the window.
    EXPECT_FALSE(janela.SpeedButton1->isDown());

    // A click without movement still closes it.
    QTest::mouseClick(janela.windowHandle(), Qt::LeftButton, {},
                      janela.SpeedButton1->geometry().center());
    EXPECT_FALSE(janela.isVisible());
    EXPECT_EQ(janela.result(), mrCancel);
}

TEST(TfrmInformacao, UpdaterVariantTitlesItselfOnEveryShowing) {
    // This changes the process-wide title, which is restored at the end so later tests still see
    // the value set by the environment.
    DefinirTituloAplicacao(QStringLiteral(":: Mercanta - Atualizador ::."));
    TfrmInformacao renzio(nullptr, TituloInformacao::DoAplicativo);
    TfrmInformacao pelorim;
    renzio.show();
    pelorim.show();
    // The two spaces come from the separate " " and " - Atenção " pieces joined in showEvent.
    EXPECT_EQ(renzio.Label1->text(), QStringLiteral(":: Mercanta - Atualizador ::.  - Atenção "));
    EXPECT_EQ(pelorim.Label1->text(), QStringLiteral("Mercanta - Atenção "));
    renzio.hide();
    DefinirTituloAplicacao(QStringLiteral("Outro"));
    // Showing again after hide rebuilds the title from the new application title.
    renzio.show();
    EXPECT_EQ(renzio.Label1->text(), QStringLiteral("Outro  - Atenção "));
    DefinirTituloAplicacao(QStringLiteral("Pelorim"));
}

TEST(TfrmInfo, ShowingAgainRechoosesTheFocusedButton) {
    TfrmInfo janela;
    janela.lbbotao->setText(QStringLiteral("1"));
    // A plain show() without a modal loop still runs showEvent, which chooses the focus from
    // lbbotao.
    janela.show();
    EXPECT_EQ(janela.focusWidget(), janela.BitBtn1);
    janela.hide();
    janela.lbbotao->setText(QStringLiteral("0"));
    janela.show();
    EXPECT_EQ(janela.focusWidget(), janela.BitBtn2);
    EXPECT_FALSE(janela.SpeedButton1->isEnabled());
    EXPECT_TRUE(janela.lbbotao->isHidden());
}

TEST(TfrmAguarde, RestsAtAguardeAndTakesStageTextsWhileHidden) {
    TfrmAguarde aguarde;
    EXPECT_EQ(aguarde.size(), QSize(464, 60));
    EXPECT_EQ(aguarde.Panel2->text(), QStringLiteral("Aguarde..."));
    aguarde.Panel2->setText(QStringLiteral("Compactando..."));
    // Setting the text and repainting must not make the hidden window visible.
    aguarde.repaint();
    EXPECT_FALSE(aguarde.isVisible());
    EXPECT_EQ(aguarde.Panel2->text(), QStringLiteral("Compactando..."));
}

TEST(TFrmEntreTexto, EntryIsUpperCaseKeepsCaretOnFocusAndAnswers) {
    TFrmEntreTexto janela;
    EXPECT_EQ(janela.windowTitle(), QStringLiteral("Mercanta - Pesquisa"));
    EXPECT_EQ(janela.size(), QSize(483, 177));
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    janela.edTexto->setFocus();
    QTest::keyClicks(janela.edTexto, QStringLiteral("a"));
    // Sent as a key event carrying the text "ç", which the line edit upper-cases to Ç.
    QTest::sendKeyEvent(QTest::Click, janela.edTexto, Qt::Key_Ccedilla, QStringLiteral("ç"),
                        Qt::NoModifier);
    QTest::keyClicks(janela.edTexto, QStringLiteral("ucar 1"));
    EXPECT_EQ(janela.edTexto->text(), QStringLiteral("AÇUCAR 1"));

    // Focusing by Tab would normally select the whole line; TEdMaiusculas must keep the caret at 2
    // with nothing selected.
    janela.Autorizar->setFocus(Qt::TabFocusReason);
    janela.edTexto->setCursorPosition(2);
    janela.edTexto->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(janela.edTexto->hasSelectedText());
    EXPECT_EQ(janela.edTexto->cursorPosition(), 2);

    // Esc goes through reject and answers 2. The dialog is shown again so Return can trigger the
    // default "&Ok" button, which answers 1.
    QTest::keyClick(janela.edTexto, Qt::Key_Escape);
    EXPECT_EQ(janela.result(), 2);
    janela.show();
    QTest::keyClick(janela.edTexto, Qt::Key_Return);
    EXPECT_EQ(janela.result(), 1);
}

}  // namespace
