#pragma once

#include "platform/data/FDMemTable.h"
#include "production/DadosTela.h"

#include <QDate>
#include <QString>

// What the operator types to reach the server.
struct TAcessoServidor
{
    QString Servidor;
    QString Porta;
    bool ConexaoSegura = false;
    bool ModoDesenvolvedor = false;
    QString Usuario;
    QString Senha;
};

// The main window's working context without its widgets: the login sequence,
// the production line, company and process tables, and the rules that keep
// ParamGlobal in step with the current line and process.
class TContextoProducao : public TDadosTela
{
public:
    explicit TContextoProducao(TParamGlobal *param = nullptr, TClientModuleProducao *cliente = nullptr);

    // Creates the process-wide client module on first use (unless one was handed in), points it at the server, tests the
    // connection ("Falha de acesso ao servidor" when it fails), then loads lines,
    // companies and processes, keeping the saved line and process when the server
    // still lists them, and takes the server's date as the programming date.
    void Login(const TAcessoServidor &acesso);
    // Opens the terminal's journal of writes in the data folder `pasta` (the first log-in of
    // the process; later ones keep it) and returns what the operator must know of it: a
    // journal set aside, or writes of this user still to settle on their screens. Empty when
    // there is nothing to say.
    QString AbreDiario(const QString &pasta, const QString &terminal);

    // A menu page became active: catches up with a line or process chosen
    // elsewhere since the process list was last loaded.
    void MenuAtivado();

    TFDMemTable tLinhaProducao{QStringLiteral("tLinhaProducao")};
    TFDMemTable tEmpresa{QStringLiteral("tEmpresa")};
    TFDMemTable tProcesso{QStringLiteral("tProcesso")};

    double FLastLinha = 0;
    double FLastProcesso = 0;

    // Port text as the connection takes it; throws the conversion message.
    static int PortaServidor(const QString &texto);

private:
    TClientModuleProducao &Modulo();
    void tLinhaProducaoAfterScroll();
    void tProcessoAfterScroll();
    void CarregaProcessos();
    void LocalizaProcesso();

    const bool m_clienteProprio;
};
