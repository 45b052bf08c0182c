#pragma once

#include <QDate>
#include <QString>

// The operator's working context, written by the main window (and the printer
// choice) and read by the production screens when they load.
class TParamGlobal
{
public:
    QString Usuario;
    QString Empresa;
    QString ImpressoraPallet;
    double IDLinhaProducao = 0;
    double IDProcesso = 0;
    QDate DataProgramacao;
    double IDEnderecoAlmoxarifadoLP = 0;
    double IdLayoutEtqEntradaDesossa = 0;
    double Codigo_AlmoxarifadoLP = 0;
    bool ClosePesquisa = false;
};

extern TParamGlobal *ParamGlobal;
