#pragma once

#include <QString>
#include <functional>
#include <span>

class TMDAppForm;

// The production screens of the module menu. The program entry registers the screens it
// has; the main window opens a placeholder page for the others.
enum class TModuloProducao {
    EntradaProducao, // TFormEntradaProducao
    EntradaInsumosRastreados, // TFormEntradaInsumoReastreado
    PrePesagem, // TFormPrePesagem
    ColetaAmostras, // TFormApontamentoColetaAmostra
    ProducaoCarneComOsso, // TFormProducaoCarneComOsso
};

// A module of the menu as the main window shows it: both menus make their item from it (the
// handheld's with the key in its circle), and its key opens it from either menu.
struct TModuloMenu
{
    TModuloProducao Modulo;
    char Tecla; // "1"…: typed on a menu page
    const char *Titulo; // UTF-8, the item's and the screen's title
    const char *Item; // object name of the handheld menu's item
    const char *ItemDesktop; // and of the desktop menu's
};

class TProductionScreens
{
public:
    using Factory = std::function<TMDAppForm *()>;

    template <class TScreen> static void Register(TModuloProducao modulo)
    {
        Register(modulo, [] { return new TScreen; });
    }
    static void Register(TModuloProducao modulo, Factory factory);
    static void Unregister(TModuloProducao modulo);
    // Empty when the module has no screen yet.
    static Factory Find(TModuloProducao modulo);

    // Every module, in menu order.
    static std::span<const TModuloMenu> Modulos();
    // The module's menu title ("Pré Pesagem").
    static QString Title(TModuloProducao modulo);
};
