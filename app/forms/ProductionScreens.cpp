#include "app/forms/ProductionScreens.h"

#include <QHash>

namespace {
QHash<int, TProductionScreens::Factory> &factories()
{
    static QHash<int, TProductionScreens::Factory> registered;
    return registered;
}
} // namespace

void TProductionScreens::Register(TModuloProducao modulo, Factory factory)
{
    factories().insert(int(modulo), std::move(factory));
}

void TProductionScreens::Unregister(TModuloProducao modulo)
{
    factories().remove(int(modulo));
}

TProductionScreens::Factory TProductionScreens::Find(TModuloProducao modulo)
{
    return factories().value(int(modulo));
}

QString TProductionScreens::Title(TModuloProducao modulo)
{
    switch (modulo) {
    case TModuloProducao::EntradaProducao:
        return QStringLiteral("Entrada da Produção");
    case TModuloProducao::EntradaInsumosRastreados:
        return QStringLiteral("Entrada Insumos Rastreados");
    case TModuloProducao::PrePesagem:
        return QStringLiteral("Pré Pesagem");
    case TModuloProducao::ColetaAmostras:
        return QStringLiteral("Coleta Amostras");
    case TModuloProducao::ProducaoCarneComOsso:
        return QStringLiteral("Produção Carne com Osso");
    }
    return {};
}
