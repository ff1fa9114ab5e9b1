/*
 * Keeps the program title and main window in function-local statics read by the accessors below.
 * The title falls back to the Qt application name until set, and a QPointer makes a destroyed
 * window read back as nullptr.
 */
#include "exporter/desktop/Aplicacao.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace {

std::optional<QString>& Titulo() {
    static std::optional<QString> titulo;
    return titulo;
}

QPointer<QWidget>& Principal() {
    static QPointer<QWidget> janela;
    return janela;
}

}  // namespace

void DefinirTituloAplicacao(const QString& titulo) {
    Titulo() = titulo;
}

QString TituloAplicacao() {
    if (Titulo()) {
        return *Titulo();
    }
    return QCoreApplication::applicationName();
}

void DefinirJanelaPrincipal(QWidget* janela) {
    Principal() = janela;
}

QWidget* JanelaPrincipal() {
    return Principal().data();
}
