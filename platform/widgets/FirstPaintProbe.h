#pragma once

// Start-up measurement: with the environment variable TP_SAIR_APOS_PRIMEIRA_PINTURA set, the
// program writes "primeira-pintura" to standard output as soon as the first widget is painted
// and quits; with TP_AVISAR_PRIMEIRA_PINTURA set it writes the line and goes on (the memory
// bench drives the window afterwards). The start-up bench runs the terminal and an empty Qt
// program this way.
namespace FirstPaintProbe {
void InstallIfRequested();
}
