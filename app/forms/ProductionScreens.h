#pragma once

#include <QString>
#include <functional>

class TMDAppForm;

// The five production screens of the module menu. The program entry registers
// the screens it has; the main window opens a placeholder page for the others.
enum class TModuloProducao {
    EntradaProducao,          // TFormEntradaProducao
    EntradaInsumosRastreados, // TFormEntradaInsumoReastreado
    PrePesagem,               // TFormPrePesagem
    ColetaAmostras,           // TFormApontamentoColetaAmostra
    ProducaoCarneComOsso,     // TFormProducaoCarneComOsso
};

class TProductionScreens
{
public:
    using Factory = std::function<TMDAppForm *()>;

    template <class TScreen>
    static void Register(TModuloProducao modulo)
    {
        Register(modulo, [] { return new TScreen; });
    }
    static void Register(TModuloProducao modulo, Factory factory);
    static void Unregister(TModuloProducao modulo);
    // Empty when the module has no screen yet.
    static Factory Find(TModuloProducao modulo);
    // The module's menu title ("Pré Pesagem").
    static QString Title(TModuloProducao modulo);
};
