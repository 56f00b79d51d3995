#pragma once
// Qt's own warnings (a runtime folder, a font, a painter, the platform) are English words for
// developers, written on standard error: every failure the programs tell is told in their own
// words, in Chinese, through ShowMessage or their own output.

// From here on Qt's debug, information and warning messages are dropped; a fatal one is still
// written before it ends the program. Called before the application object is made.
void KeepQtWarningsOffStandardError();
