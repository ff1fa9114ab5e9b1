// `MostraMensagem`: the program's own information and question windows in place of system
// message boxes, and the height rules those windows follow.
//
// Each call creates its own window (never the instances made at start-up), fills its three lines,
// sizes it by the length of the third line, shows it modally (the program's other windows take no
// input meanwhile), destroys it and returns its answer code (JanelaMensagem.h). Only the third
// line's length, counted in characters (code points), decides the height; the width stays at the
// window's rest width. A height above the screen's height becomes the screen's height less 50.
//
// Failure: nothing raises. A kind other than exactly "!" or "?" shows nothing and returns 0.
// Call it from the user-interface thread with a QApplication running.
#pragma once

#include <QString>

// kind "!": information window, answer 2 however it is closed. kind "?": question window, answer
// 6 (yes), 7 (no) or 2 (closed); `botaoPadrao` "1" focuses "&Sim", anything else "&Não".
int MostraMensagem(const QString& linha1, const QString& linha2, const QString& linha3,
                   const QString& tipo, const QString& botaoPadrao);

// Height of the information window for a third line of `caracteres` characters on a screen
// `alturaTela` pixels high: 183 up to 180 characters, then 183 + 14 x (caracteres div 60 - 2).
int AlturaInformacao(qsizetype caracteres, int alturaTela);

// Height of the question window: 173 up to 120 characters, then 173 + 14 x (caracteres div 80 - 1).
int AlturaPergunta(qsizetype caracteres, int alturaTela);
