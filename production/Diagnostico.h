#pragma once

#include "production/ContextoProducao.h"

#include <QDateTime>
#include <QString>

// What the diagnostics page shows, free of widgets: where the terminal keeps its settings and
// log, the server's answer to a ping with the precise reason of a failure, the terminal's
// parameter row on the server and a test label. Ping and parameters block on the network and
// run on a worker thread; each uses its own client module, never the logged-in one.
namespace Diagnostico {
struct ResultadoPing
{
    bool Respondeu = false; // the server answered, even if it refused the call
    QString Texto;
};

QString Versao();
QString ArquivoConfiguracao();
QString ArquivoLog(); // "(log desligado)" when the log file could not be opened
QString NomeTerminal(); // COMPUTERNAME

// Calls DSAdmin.GetPlatformName with the server page's settings and whatever user and password
// were typed (none is fine: a refusal still shows the server is there).
ResultadoPing Ping(const TAcessoServidor &acesso);

// The terminal's parameter row (TProducao.GetParametrosTerminal) as "COLUNA: valor" lines, or
// why it cannot be read. Needs user and password.
QString ParametrosTerminal(const TAcessoServidor &acesso, int empresa, const QString &terminal);

// A small ZPL label naming the terminal and the time, to try a printer.
QString EtiquetaTeste(const QString &terminal, const QDateTime &quando);
} // namespace Diagnostico
