// Tests of the updater's window under Qt's offscreen platform: its layout and texts, the message
// boxes it shows, the general error box, whole runs through its timer against the stand-in update
// host, and the program's start-up arguments. Modal boxes are answered from a polling timer.
#include "updater/janela/untPrincipal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <functional>
#include <thread>

#include "exporter/desktop/Aplicacao.h"
#include "platform/firebird/testing.h"
#include "platform/paths.h"
#include "platform/test_support.h"
#include "tools/gerar-base/GerarBase.h"
#include "updater/assinatura/assinatura.h"
#include "updater/gzip/untGz.h"
#include "updater/renzio/testing.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace as = renzio::assinatura;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

struct Caixa {
    QString titulo;
    QString texto;
    QMessageBox::Icon icone = QMessageBox::NoIcon;
    QStringList botoes;
};

// Answers the next message box by clicking the button whose text is `botao` (the default
// button when empty) and records what it showed.
class Respondedor {
  public:
    // The 10 ms timer keeps firing while a box's exec() runs its own event loop, so a box opened
    // after this object exists is found and answered without any help from the test body.
    explicit Respondedor(QString botao = {}) : botao_(std::move(botao)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tentar(); });
        timer_.start(10);
    }
    std::vector<Caixa> vistas;

  private:
    void Tentar() {
        // Only a visible QMessageBox that is the active modal widget counts; any other modal
        // widget, or none, leaves this tick doing nothing.
        auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (caixa == nullptr || !caixa->isVisible())
            return;
        // The box's contents are recorded before the click, since clicking closes it and ends the
        // exec() that is waiting on it.
        Caixa c{caixa->windowTitle(), caixa->text(), caixa->icon(), {}};
        // When `botao_` is empty or matches no button, the default button is pressed; with no
        // default, the first button in the list is.
        QAbstractButton* alvo = caixa->defaultButton();
        for (QAbstractButton* b : caixa->buttons()) {
            // Mnemonic ampersands are stripped, so a button shown as "&Yes" is recorded and
            // matched as "Yes".
            c.botoes << b->text().remove(QLatin1Char('&'));
            if (!botao_.isEmpty() && b->text().remove(QLatin1Char('&')) == botao_)
                alvo = b;
        }
        vistas.push_back(c);
        if (alvo == nullptr && !caixa->buttons().isEmpty())
            alvo = caixa->buttons().first();
        alvo->click();
    }
    QString botao_;
    QTimer timer_;
};

// Checks the fixed geometry that the constructor lays out: the banner at the top, the label at
// (8,104) and the 481×17 bar at (8,120) inside a 499×156 window.
TEST(Janela, LayoutAndInitialTexts) {
    TfrmPrincipal janela(renzio::Configuracao{});
    EXPECT_EQ(janela.windowTitle(), "ZorvUpdate...");
    EXPECT_EQ(janela.size(), QSize(499, 156));
    // Equal minimum and maximum sizes show that the window cannot be resized.
    EXPECT_EQ(janela.minimumSize(), janela.maximumSize());
    EXPECT_EQ(janela.lblStatus->text(), "Baixando...");
    EXPECT_EQ(janela.lblStatus->pos(), QPoint(8, 104));
    EXPECT_EQ(janela.pbprogresso->geometry(), QRect(8, 120, 481, 17));
    EXPECT_EQ(janela.pbprogresso->minimum(), 0);
    EXPECT_EQ(janela.pbprogresso->maximum(), 100);
    EXPECT_EQ(janela.Image1->geometry(), QRect(0, 0, 499, 56));
    EXPECT_EQ(janela.Timer1->interval(), 1500);
    EXPECT_TRUE(janela.Timer1->isActive());
    const Qt::WindowFlags f = janela.windowFlags();
    // The window keeps its close button while the minimize and maximize hints stay off.
    EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
}

TEST(Janela, NumbersOutsideTheTableLeaveTheWindowIdle) {
    // 0, 7 and -1 are all values for which the package lookup finds nothing, so a tick must stop
    // the timer and leave the initial texts as they are.
    for (const std::int32_t codigo : {0, 7, -1}) {
        TfrmPrincipal janela(renzio::Configuracao{});
        janela.CodigoPacote = codigo;
        janela.show();
        // Calling the slot directly runs one tick at once instead of waiting for the 1500 ms
        // interval.
        janela.Timer1Timer();
        EXPECT_FALSE(janela.Timer1->isActive()) << codigo;
        EXPECT_EQ(janela.windowTitle(), "ZorvUpdate...") << codigo;
        EXPECT_EQ(janela.lblStatus->text(), "Baixando...") << codigo;
        EXPECT_TRUE(janela.isVisible()) << codigo;
    }
}

TEST(Janela, ShowsTheTransferTexts) {
    TfrmPrincipal janela(renzio::Configuracao{});
    renzio::EstadoJanela e;
    // 1310720 of 5242880 bytes is a quarter, and both fit in an int, so the bar takes them
    // unscaled.
    e.maximo = 5242880;
    e.posicao = 1310720;
    e.caption = "Download em ... 25%";
    e.status = "Baixando ... 1.280,00 KB de 5.120,00 KB";
    janela.show();
    janela.Mostrar(e);
    EXPECT_EQ(janela.windowTitle(), "Download em ... 25%");
    EXPECT_EQ(janela.lblStatus->text(), "Baixando ... 1.280,00 KB de 5.120,00 KB");
    EXPECT_EQ(janela.pbprogresso->maximum(), 5242880);
    EXPECT_EQ(janela.pbprogresso->value(), 1310720);
    EXPECT_TRUE(janela.pbprogresso->isVisible());
    // Both values exceed INT_MAX, so Mostrar divides them by 1024: 6000000000/1024 = 5859375 and
    // 3000000000/1024 = 2929687 after truncation.
    e.maximo = 6'000'000'000;  // beyond the bar's range: counted in kilobytes
    e.posicao = 3'000'000'000;
    janela.Mostrar(e);
    EXPECT_EQ(janela.pbprogresso->maximum(), 5859375);
    EXPECT_EQ(janela.pbprogresso->value(), 2929687);
    e.barra_visivel = false;
    janela.Mostrar(e);
    EXPECT_FALSE(janela.pbprogresso->isVisible());
}

TEST(Janela, AvisoKindsAndAnswers) {
    TfrmPrincipal janela(renzio::Configuracao{});
    {
        Respondedor r;
        // Type "!" gives a single OK button, and answering it returns 1.
        EXPECT_EQ(janela.Aviso("texto", "!"), 1);
        ASSERT_EQ(r.vistas.size(), 1u);
        EXPECT_EQ(r.vistas[0].titulo, "Atenção");
        EXPECT_EQ(r.vistas[0].texto, "texto");
        EXPECT_EQ(r.vistas[0].icone, QMessageBox::Information);
        EXPECT_EQ(r.vistas[0].botoes.size(), 1);
    }
    {
        // Type "?" gives Yes and No; Yes returns 6 and No returns 7.
        Respondedor r(QStringLiteral("Yes"));
        EXPECT_EQ(janela.Aviso("pergunta", "?"), 6);
        ASSERT_EQ(r.vistas.size(), 1u);
        EXPECT_EQ(r.vistas[0].botoes.size(), 2);
    }
    {
        Respondedor r(QStringLiteral("No"));
        EXPECT_EQ(janela.Aviso("pergunta", "?"), 7);
    }
    {
        Respondedor r;
        // Any other type returns 0 without opening a box, which leaves `vistas` empty.
        EXPECT_EQ(janela.Aviso("nada", "x"), 0);
        EXPECT_EQ(janela.Aviso("nada", ""), 0);
        EXPECT_TRUE(r.vistas.empty());
    }
}

TEST(Janela, ErrorThatEscapesAHandlerGoesToTheErrorBox) {
    // A period is appended only when the message does not already end with one.
    EXPECT_EQ(MensagemDeErro("Error creating ./Pelorim"), "Error creating ./Pelorim.");
    EXPECT_EQ(MensagemDeErro("Falhou."), "Falhou.");
    DefinirTituloAplicacao(QStringLiteral(":: Mercanta - Atualizador ::."));
    Respondedor r;
    // The exception escapes a timer slot, so TAplicacaoRenzio::notify catches it and queues the
    // error box.
    QTimer::singleShot(0, [] { throw EGZipError(1, "./Pelorim"); });
    // If no box ever appears, the run ends after 5 s and the size check below fails.
    QTimer limite;  // a box that never shows fails below
    limite.setSingleShot(true);
    QObject::connect(&limite, &QTimer::timeout, qApp, &QCoreApplication::quit);
    limite.start(5000);
    QTimer fim;
    // The loop stops as soon as a box has been answered.
    QObject::connect(&fim, &QTimer::timeout, [&] {
        if (!r.vistas.empty())
            QCoreApplication::quit();
    });
    fim.start(10);
    QApplication::exec();
    ASSERT_EQ(r.vistas.size(), 1u);
    // The box takes the application title set just above and the message with its period added.
    EXPECT_EQ(r.vistas[0].titulo, ":: Mercanta - Atualizador ::.");
    EXPECT_EQ(r.vistas[0].texto, "Error creating ./Pelorim.");
    EXPECT_EQ(r.vistas[0].icone, QMessageBox::Critical);
}

// Whole runs through the window's timer, as the program makes them.
class JanelaRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets a temporary folder as its working and product folder, holding an
        // auxiliary database, a Config.dat line that names it, and an existing executable Pelorim
        // whose content is "antigo". This lets the tests check the backup and the restore.
        platform::firebird::testing::UsePrivateLockFolder();
        anterior_ = fs::current_path();
        fs::current_path(dir.path());
        platform::SetProductFolder(dir.path());
        gerarbase::GerarAuxiliar(dir / "BDAuxiliar.fdb");
        WriteFile(dir / "Config.dat", "x;001;" + (dir / "BDAuxiliar.fdb").string() + ";S\r\n");
        dm = std::make_unique<renzio::TdmDados>(settings, MostrarMensagemSimples);
        WriteFile(dir / "Pelorim", "antigo");
        fs::permissions(dir / "Pelorim", fs::perms(0755));
        DefinirTituloAplicacao(QStringLiteral(":: Mercanta - Atualizador ::."));
    }
    void TearDown() override {
        // The data module is released before the working folder is switched back.
        dm.reset();
        fs::current_path(anterior_);
        platform::SetProductFolder({});
    }
    // Runs the window with package 6 until the run ends the application.
    void Rodar(TfrmPrincipal& janela) {
        // Without a data module or a known package number, the timer tick does nothing. Package 6
        // is the one the whole runs use.
        janela.DefinirDados(dm.get());
        janela.CodigoPacote = 6;
        janela.show();
        QTimer limite;  // a hung run fails below
        limite.setSingleShot(true);
        // A run that never ends the application is stopped after 30 s, and the test's checks then
        // fail.
        QObject::connect(&limite, &QTimer::timeout, qApp, &QCoreApplication::quit);
        limite.start(30000);
        QApplication::exec();
    }
    // The update URL points at the local host object, and the key and editor name must match the
    // ones used to sign the published program.
    renzio::Configuracao Config(const std::string& publica) {
        renzio::Configuracao c;
        c.url = host.Url();
        c.editor = "Zorv";
        c.chaves_publicas = publica;
        return c;
    }
    TempDir dir;
    renzio::testing::HostDeAtualizacao host;
    platform::ProgramSettings settings{"Renzio", dir.path()};
    std::unique_ptr<renzio::TdmDados> dm;

  private:
    fs::path anterior_;
};

TEST_F(JanelaRunTest, SignedUpdateRunsThroughTheTimerAndEnds) {
    const as::ParDeChaves chaves = as::GerarChaves();
    // The program is signed with the pair's secret key under the same editor name that Config
    // passes, then published gzipped as Pelorim.zip.
    fs::copy_file(RENZIO_MARCA, dir / "novo");
    as::Assinar(dir / "novo", chaves.secreta, "Zorv");
    const std::string programa = ReadFile(dir / "novo");
    host.Publicar("Pelorim.zip", renzio::testing::Gzip("Pelorim", programa));

    TfrmPrincipal janela(Config(chaves.publica));
    Respondedor r;
    Rodar(janela);
    // A successful run shows no message box at all.
    EXPECT_TRUE(r.vistas.empty());
    EXPECT_FALSE(janela.Timer1->isActive());
    EXPECT_EQ(janela.windowTitle(), "Finalizado ...");
    EXPECT_EQ(janela.lblStatus->text(), "Download Finalizado ...");
    EXPECT_FALSE(janela.pbprogresso->isVisible());
    // The downloaded program has replaced Pelorim, and the old content is kept in Pelorim.bck.
    EXPECT_TRUE(ReadFile(dir / "Pelorim") == programa);
    EXPECT_EQ(ReadFile(dir / "Pelorim.bck"), "antigo");
    // Waits up to 500×20 ms = 10 s for a file named marca to appear in the folder.
    for (int i = 0; i < 500 && !fs::exists(dir / "marca"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(dir / "marca"));
}

TEST_F(JanelaRunTest, FailedDownloadShowsTheConnectionMessageAndEnds) {
    // Nothing is published on the host, so the download fails.
    TfrmPrincipal janela(Config(as::GerarChaves().publica));
    Respondedor r;
    Rodar(janela);
    ASSERT_EQ(r.vistas.size(), 1u);
    EXPECT_EQ(r.vistas[0].titulo, "Atenção");
    EXPECT_EQ(r.vistas[0].texto,
              "Não foi possível conectar ao servidor! Verifique sua internet e tente novamente");
    // After the failed run, the existing Pelorim is left untouched.
    EXPECT_EQ(ReadFile(dir / "Pelorim"), "antigo");
}

TEST_F(JanelaRunTest, UnpackingErrorShowsTheErrorBoxAfterTheBackupIsBack) {
    // XOR-ing bytes 20 and 21 with 0x5a damages the compressed data, so the unpacking fails after
    // the download has succeeded.
    std::string g = renzio::testing::Gzip("Pelorim", std::string(5000, 'x'));
    g[20] = static_cast<char>(g[20] ^ 0x5a);
    g[21] = static_cast<char>(g[21] ^ 0x5a);
    host.Publicar("Pelorim.zip", g);
    TfrmPrincipal janela(Config(as::GerarChaves().publica));
    // The window is started by hand here, because Rodar would wait for the application to quit.
    janela.DefinirDados(dm.get());
    janela.CodigoPacote = 6;
    janela.show();
    Respondedor r;
    // Waits in a local loop: quitting the application would close the window.
    QEventLoop espera;
    QTimer fim;
    QObject::connect(&fim, &QTimer::timeout, [&] {
        if (!r.vistas.empty())
            espera.exit();
    });
    fim.start(10);
    QTimer limite;
    limite.setSingleShot(true);
    // A 30 s limit ends the local loop even if no box appears.
    QObject::connect(&limite, &QTimer::timeout, &espera, &QEventLoop::quit);
    limite.start(30000);
    espera.exec();
    ASSERT_EQ(r.vistas.size(), 1u);
    EXPECT_EQ(r.vistas[0].titulo, ":: Mercanta - Atualizador ::.");
    EXPECT_EQ(r.vistas[0].icone, QMessageBox::Critical);
    EXPECT_TRUE(r.vistas[0].texto.startsWith("Error ")) << r.vistas[0].texto.toStdString();
    EXPECT_TRUE(r.vistas[0].texto.endsWith(".")) << r.vistas[0].texto.toStdString();
    // By the time the error box was seen, the earlier Pelorim had already been put back.
    EXPECT_EQ(ReadFile(dir / "Pelorim"), "antigo");  // already back when the box showed
    EXPECT_TRUE(janela.isVisible());                 // the window stays, idle
}

// Starts the program with `argumentos` in `pasta`; its exit code, or -1 when it had to be
// killed (it showed a window and waited).
int Executar(const std::vector<std::string>& argumentos, const fs::path& pasta) {
    // argv[0] is the program path, followed by the arguments, and the vector ends with the null
    // pointer that posix_spawn requires.
    std::vector<std::string> todos{RENZIO_EXE};
    todos.insert(todos.end(), argumentos.begin(), argumentos.end());
    std::vector<char*> argv;
    for (std::string& a : todos)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path anterior = fs::current_path();
    // The child inherits the working directory at spawn time, so the directory is switched only
    // around the posix_spawn call and restored at once.
    fs::current_path(pasta);
    pid_t pid = 0;
    const int erro = posix_spawn(&pid, RENZIO_EXE, nullptr, nullptr, argv.data(), environ);
    fs::current_path(anterior);
    // -2 means the spawn itself failed.
    if (erro != 0)
        return -2;
    int status = 0;
    // The child is polled for 1000×20 ms = 20 s. A normal exit returns its code, and an end by a
    // signal returns -3.
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // On timeout the child is killed and reaped, so no zombie is left behind.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

TEST(Programa, ArgumentsThatEndAtOnce) {
    platform::firebird::testing::UsePrivateLockFolder();
    TempDir dir;
    // Without "up"/"UP" nothing is touched, not even Config.dat.
    for (const char* primeiro : {"Up", "uP", "atualizar"}) {
        EXPECT_EQ(Executar({primeiro, "6"}, dir.path()), 0) << primeiro;
        EXPECT_FALSE(fs::exists(dir / "Config.dat")) << primeiro;
    }
    // With no arguments at all, the program also ends with code 0.
    EXPECT_EQ(Executar({}, dir.path()), 0);
    // With a database to open, a missing or non-numeric number ends after opening it.
    gerarbase::GerarAuxiliar(dir / "BDAuxiliar.fdb");
    WriteFile(dir / "Config.dat", "x;001;" + (dir / "BDAuxiliar.fdb").string() + ";S\r\n");
    // "UP" alone, "up x" and "UP 6a" each end with code 0 once the database has been opened.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"UP"}, {"up", "x"}, {"UP", "6a"}})
        EXPECT_EQ(Executar(args, dir.path()), 0) << args.size();
    // No package was fetched by any of these runs.
    EXPECT_FALSE(fs::exists(dir / "Pelorim.zip"));
}

TEST(Programa, UpdatesAndStartsTheNewProgram) {
    platform::firebird::testing::UsePrivateLockFolder();
    TempDir dir;
    renzio::testing::HostDeAtualizacao host;
    const as::ParDeChaves chaves = as::GerarChaves();
    fs::copy_file(RENZIO_MARCA, dir / "novo");
    as::Assinar(dir / "novo", chaves.secreta, "Zorv");
    const std::string programa = ReadFile(dir / "novo");
    host.Publicar("Pelorim.zip", renzio::testing::Gzip("Pelorim", programa));
    gerarbase::GerarAuxiliar(dir / "BDAuxiliar.fdb");
    WriteFile(dir / "Config.dat", "x;001;" + (dir / "BDAuxiliar.fdb").string() + ";S\r\n");
    // The existing Pelorim is a shell script, which is later expected in Pelorim.bck.
    WriteFile(dir / "Pelorim", "#!/bin/sh\n");
    fs::permissions(dir / "Pelorim", fs::perms(0755));

    ::setenv("RENZIO_URLATUALIZACAO", host.Url().c_str(), 1);
    ::setenv("RENZIO_EDITOR", "Zorv", 1);
    ::setenv("RENZIO_CHAVESPUBLICAS", chaves.publica.c_str(), 1);
    // The environment variables are set only around this spawn. The child inherits them through
    // environ, and they are removed afterwards so they cannot reach later tests.
    const int codigo = Executar({"UP", "6"}, dir.path());
    ::unsetenv("RENZIO_URLATUALIZACAO");
    ::unsetenv("RENZIO_EDITOR");
    ::unsetenv("RENZIO_CHAVESPUBLICAS");

    EXPECT_EQ(codigo, 0);
    EXPECT_TRUE(ReadFile(dir / "Pelorim") == programa) << "the signed program was not installed";
    EXPECT_EQ(ReadFile(dir / "Pelorim.bck"), "#!/bin/sh\n");
    for (int i = 0; i < 500 && !fs::exists(dir / "marca"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(dir / "marca"));
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    ::testing::InitGoogleTest(&argc, argv);
    // The offscreen platform must be set before the application object exists. InitGoogleTest runs
    // first and removes its own flags from argv before Qt reads the rest.
    TAplicacaoRenzio aplicacao(argc, argv);
    return RUN_ALL_TESTS();
}
