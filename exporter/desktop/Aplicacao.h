// What the shared windows need to know about the program that shows them: its title and its
// main window.
//
// Both programs set their title once at start-up (Pelorim "Pelorim", the updater its own); the
// question window puts it in its header on every showing, and the updater's information window
// does the same. The main window is the one the message windows centre over when they are shown;
// a program without one (or whose main window is hidden) gets them centred on the screen.
//
// Ownership: this unit keeps the title text and a guarded pointer to the main window; it never
// owns the window, and a destroyed main window simply counts as none. Nothing here fails. Use it
// from the user-interface thread only.
#pragma once

#include <QString>

class QWidget;

// The program's title. Until `DefinirTituloAplicacao` is called it is the Qt application name.
void DefinirTituloAplicacao(const QString& titulo);
QString TituloAplicacao();

// The window the message windows centre over; nullptr for none.
void DefinirJanelaPrincipal(QWidget* janela);
QWidget* JanelaPrincipal();
