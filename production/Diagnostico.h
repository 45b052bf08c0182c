#pragma once

#include "production/ContextoProducao.h"
#include "scale/Rotinas.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// What the diagnostics page shows, free of widgets: where the terminal keeps its settings and
// log, the server's answer to a ping with the precise reason of a failure, the terminal's
// parameter row on the server, a test label and the scale's raw frames made readable. Ping and parameters block on the network and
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

struct ParametrizacaoTerminal
{
    QString Texto; // "COLUNA: valor" lines, or why the row cannot be read
    std::optional<TParametrizacaoPeriferico> Periferico; // the row as the weighing screens read it
};

// The terminal's parameter row (TProducao.GetParametrosTerminal). Needs user and password.
ParametrizacaoTerminal ParametrosTerminal(const TAcessoServidor &acesso, int empresa, const QString &terminal);

// Where the terminal's scale is, as a technician names it: "TCP 10.0.0.5:9091", "serial COM3"
// or why there is none.
QString LigacaoBalanca(const TParametrizacaoPeriferico &parametro);

// A scale frame as received, its control characters made visible: "<STX>E012345<CR><LF>";
// other bytes outside printable ASCII as "\xHH".
QString QuadroLegivel(const QByteArray &quadro);

// A small ZPL label naming the terminal and the time, to try a printer. It selects no code page:
// its accented line ("ÇÃÉÍº ção") prints right only when the printer reads the code page the
// terminal sends labels in (`codificacao`, named on the label), so a technician sees at once
// whether the two match.
QString EtiquetaTeste(const QString &terminal, const QDateTime &quando, const QString &codificacao);
} // namespace Diagnostico
