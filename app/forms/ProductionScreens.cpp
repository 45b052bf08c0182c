/*
 * Holds the fixed table of menu modules and a registry of screen factories keyed by module.
 * Register inserts a factory under the enum's int value, Find looks it up, and Modulos and Title
 * read the table in menu order.
 */
#include "app/forms/ProductionScreens.h"

#include <QHash>

namespace {
// The menu, in order. A new module is one row here (and its screen registered at start-up).
constexpr TModuloMenu kModulos[] = {
    {TModuloProducao::EntradaProducao, '1', "Entrada da Produção", "lbiEntradaProducao", "lbiEntradaProducao_Desktop"},
    {TModuloProducao::EntradaInsumosRastreados, '2', "Entrada Insumos Rastreados", "lbiEntradaInsumosRastreados",
     "lbiEntradaInsumosRastreados_Desktop"},
    {TModuloProducao::PrePesagem, '3', "Pré Pesagem", "lbiPrePesagem", "lbiPrePesagem_Desktop"},
    {TModuloProducao::ColetaAmostras, '4', "Coleta Amostras", "lbiColetaAmostras",
     "lbiApontamentoColetaAmostra_Desktop"},
    {TModuloProducao::ProducaoCarneComOsso, '5', "Produção Carne com Osso", "lbiProducaoCarneComOsso",
     "lbiProducaoCarneComOsso_Desktop"},
};

QHash<int, TProductionScreens::Factory> &factories()
{
    // A function-local static exists on first use, so registering during start-up does not depend
    // on the order of static initialisation.
    static QHash<int, TProductionScreens::Factory> registered;
    return registered;
}
} // namespace

void TProductionScreens::Register(TModuloProducao modulo, Factory factory)
{
    // insert replaces any factory already under the module, so the last registration wins.
    factories().insert(int(modulo), std::move(factory));
}

void TProductionScreens::Unregister(TModuloProducao modulo) { factories().remove(int(modulo)); }

// For an unregistered module value() returns a default, empty std::function.
TProductionScreens::Factory TProductionScreens::Find(TModuloProducao modulo) { return factories().value(int(modulo)); }

std::span<const TModuloMenu> TProductionScreens::Modulos() { return kModulos; }

QString TProductionScreens::Title(TModuloProducao modulo)
{
    // Linear scan of the table; a module missing from it gives an empty title.
    for (const TModuloMenu &row : kModulos)
        if (row.Modulo == modulo)
            return QString::fromUtf8(row.Titulo);
    return {};
}
