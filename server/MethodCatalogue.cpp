/*
 * Holds the fixed table of server methods the terminal may call and answers lookups on it. The
 * table lives in a function-local static that is built on first use. find() indexes it once into a
 * hash keyed by "Class.Method" whose values point into that same vector; because the vector is
 * const and never resized, the returned pointers stay valid for the rest of the program. From one
 * entry, DSMethodInfo derives the name sent to the server and the full parameter list with its
 * return slot. typeName and typeLabel turn a DSType into platform or display text.
 */
#include "server/MethodCatalogue.h"

#include <QHash>

namespace {
// Initialised on the first call only, and C++ runs that initialisation once even when several
// threads call at the same time; every later call gets the same vector.
const std::vector<DSMethodInfo> &catalogue()
{
    // Each entry reads: class, method, verb, the In parameters in the order they travel, then the
    // result type. Only TProducao.ApplyChanges is Post, so it is the one entry whose command text
    // quotes the method name. GetSequence appears under both TProducao and TExpedicao, but the
    // full names differ, so both stay in the index that find() builds.
    static const std::vector<DSMethodInfo> methods = {
        // The administration method every client inherits (connection test).
        {"DSAdmin", "GetPlatformName", DSVerb::Get, {}, DSType::Text},
        {"TTalvessa", "GetDate", DSVerb::Get, {}, DSType::Text},
        {"TTalvessa", "GetTimeStamp", DSVerb::Get, {}, DSType::Text},
        {"TTalvessa", "GetEmpresa", DSVerb::Get, {}, DSType::DataSetList},
        {"TProducao", "ApplyChanges", DSVerb::Post, {{"ADeltaList", DSType::DeltaList}}, DSType::None},
        {"TProducao", "GetSequence", DSVerb::Get, {{"sequence", DSType::Text}}, DSType::DataSetList},
        {"TProducao", "GetLinhaProducao", DSVerb::Get, {{"codigo_empresa", DSType::Text}}, DSType::DataSetList},
        {"TProducao", "GetProcesso", DSVerb::Get, {{"id_linha_producao", DSType::Text}}, DSType::DataSetList},
        {"TProducao", "GetEtiquetaProduto", DSVerb::Get, {{"Codbar", DSType::Text}}, DSType::DataSetList},
        {"TProducao", "GetEtiquetaProdutoConferencia", DSVerb::Get, {{"Codbar", DSType::Text}}, DSType::DataSetList},
        {"TProducao",
         "GetProgramacaoEntrada",
         DSVerb::Get,
         {{"id_linha_producao", DSType::Text}, {"id_processo", DSType::Text}, {"data_producao", DSType::Text}},
         DSType::DataSetList},
        {"TProducao",
         "GetProducaoCCO",
         DSVerb::Get,
         {{"id_linha_producao", DSType::Text}, {"id_processo", DSType::Text}, {"data_producao", DSType::Text}},
         DSType::DataSetList},
        {"TProducao",
         "GetProducaoCCOProdutos",
         DSVerb::Get,
         {{"id_linha_producao", DSType::Text},
          {"id_processo", DSType::Text},
          {"id_OP", DSType::Text},
          {"codigo_produto", DSType::Text},
          {"data_producao", DSType::Text}},
         DSType::DataSetList},
        {"TProducao",
         "GetProducaoCCOResumo",
         DSVerb::Get,
         {{"id_linha_producao", DSType::Text}, {"id_OP", DSType::Text}},
         DSType::DataSetList},
        {"TProducao", "GetMovimentoEntrada", DSVerb::Get, {{"id_ordem_producao", DSType::Text}}, DSType::DataSetList},
        {"TProducao",
         "DoPrintEtiquetaOP",
         DSVerb::Get,
         {{"chave", DSType::Text}, {"id_layout_etiqueta", DSType::Text}, {"Impressora", DSType::Text}},
         DSType::None},
        {"TProducao",
         "ZPLEtiquetaOP",
         DSVerb::Get,
         {{"chave", DSType::Text}, {"id_layout_etiqueta", DSType::Text}, {"Impressora", DSType::Text}},
         DSType::Text},
        {"TProducao",
         "GetOrdemProducaoPrePesagem",
         DSVerb::Get,
         {{"LinhaProducaoID", DSType::Text}, {"ProcessoID", DSType::Text}, {"DataProducao", DSType::Text}},
         DSType::DataSetList},
        {"TProducao",
         "GetItemOrdemProducaoPrePesagem",
         DSVerb::Get,
         {{"OrdemProducaoID", DSType::Text}},
         DSType::DataSetList},
        {"TProducao",
         "GetParametrosTerminal",
         DSVerb::Get,
         {{"EmpresaID", DSType::Integer}, {"NomeTerminal", DSType::Text}, {"ParametroBalancaItemID", DSType::Integer}},
         DSType::DataSetList},
        {"TProducao",
         "SetPreEtiquetaLote",
         DSVerb::Get,
         {{"pCodEmpresa", DSType::Double},
          {"pIdLinhaProducao", DSType::Double},
          {"pIdTabelaPCP", DSType::Double},
          {"pSequencialProduto", DSType::Double},
          {"pPecas", DSType::Double},
          {"pPeso", DSType::Double},
          {"pTara", DSType::Double},
          {"pDataProducao", DSType::Text},
          {"pUsuario", DSType::Text}},
         DSType::DataSetList},
        {"TProducao",
         "GetPreEtiqueta",
         DSVerb::Get,
         {{"PreEtiquetaID", DSType::Double},
          {"ProdutoID", DSType::Double},
          {"pIdOrdemProducao", DSType::Double},
          {"DataProducao", DSType::Text}},
         DSType::DataSetList},
        {"TProducao",
         "GetLoteentradaPreEtiqueta",
         DSVerb::Get,
         {{"PreEtiquetaID", DSType::Double}},
         DSType::DataSetList},
        {"TProducao",
         "GetPreEtiquetaOP",
         DSVerb::Get,
         {{"OrdemProducaoID", DSType::Double}, {"ProdutoID", DSType::Double}},
         DSType::DataSetList},
        {"TProducao",
         "GetTara",
         DSVerb::Get,
         {{"EmpresaID", DSType::Double},
          {"ProdutoID", DSType::Double},
          {"ItemTabelaPCPID", DSType::Double},
          {"QuantidadePC", DSType::Double}},
         DSType::DataSetList},
        {"TProducao", "estornaPreEtiqueta", DSVerb::Get, {{"idPreEtiqueta", DSType::Double}}, DSType::None},
        {"TProducao",
         "SetPreEtiquetaSegundaVia",
         DSVerb::Get,
         {{"pIdPreEtiqueta", DSType::Double}, {"pUsuario", DSType::Text}},
         DSType::DataSetList},
        {"TProducao",
         "GetProgramacaoEntradaInsumoRastreado",
         DSVerb::Get,
         {{"LinhaProducaoID", DSType::Text}, {"ProcessoID", DSType::Text}, {"DataProducao", DSType::Text}},
         DSType::DataSetList},
        {"TProducao",
         "GetProdutoInsumoRastreado",
         DSVerb::Get,
         {{"TabelaPCPID", DSType::Text}, {"CodigoMaterial", DSType::Text}},
         DSType::DataSetList},
        {"TProducao",
         "GetInsumoRastreadoRegistrado",
         DSVerb::Get,
         {{"TabelaPCPID", DSType::Text}, {"CodigoMaterial", DSType::Text}},
         DSType::DataSetList},
        {"TProducao",
         "GetEtiquetasLoteInsumoRastreado",
         DSVerb::Get,
         {{"RecepcaoProdutoID", DSType::Text}, {"CodigoProduto", DSType::Text}},
         DSType::DataSetList},
        {"TProducao",
         "EstornaEntradaInsumoRastreado",
         DSVerb::Get,
         {{"RecepcaoProdutoID", DSType::Text},
          {"CodigoProduto", DSType::Text},
          {"ItemTabelaPCPInsumosID", DSType::Text}},
         DSType::None},
        {"TProducao",
         "validarExigenciaExportacaoQuartos",
         DSVerb::Get,
         {{"codigo_empresa", DSType::Text}, {"id_lote_entrada", DSType::Text}, {"id_ordem_producao", DSType::Text}},
         DSType::None},
        {"TProducao",
         "GetProdutosOP",
         DSVerb::Get,
         {{"LinhaProducaoID", DSType::Text}, {"OrdemProducaoID", DSType::Text}, {"CodigoProduto", DSType::Text}},
         DSType::DataSetList},
        {"TProducao",
         "GetDerivacaoProduto",
         DSVerb::Get,
         {{"IdMixCorte", DSType::Text}, {"PalletID", DSType::Double}},
         DSType::DataSetList},
        {"TProducao", "GeraNovoNumeroCaixa", DSVerb::Get, {{"codigo_empresa", DSType::Text}}, DSType::DataSetList},
        {"TProducao",
         "GetMixCortes",
         DSVerb::Get,
         {{"OrdemProducaoID", DSType::Text}, {"CodigoProdutoMP", DSType::Text}, {"IdMixCorte", DSType::Integer}},
         DSType::DataSetList},
        {"TProducao", "GetEnderecamento", DSVerb::Get, {{"CodigoAlmoxarifado", DSType::Text}}, DSType::DataSetList},
        {"TProducao",
         "InsereEstornaLoteEntrada",
         DSVerb::Get,
         {{"Acao", DSType::Text}, {"NumeroCaixa", DSType::Text}},
         DSType::DataSetList},
        {"TProducao",
         "InsereEstornaQuarteio",
         DSVerb::Get,
         {{"Acao", DSType::Text}, {"LoteAnterior", DSType::Text}, {"LoteEntrada", DSType::Text}},
         DSType::DataSetList},
        {"TProducao",
         "estornaProducaoCCO",
         DSVerb::Get,
         {{"Codigo_empresa", DSType::Double}, {"IdPesagemDesossa", DSType::Double}},
         DSType::None},
        {"TProducao", "GetEtiquetaEstornoCCO", DSVerb::Get, {{"Codbar", DSType::Text}}, DSType::DataSetList},
        {"TProducao",
         "ZPLEtiquetaOP_CCO",
         DSVerb::Get,
         {{"chave", DSType::Text}, {"id_layout_etiqueta", DSType::Text}},
         DSType::DataSetList},
        {"TProducao", "GetPallet", DSVerb::Get, {{"PalletID", DSType::Text}}, DSType::DataSetList},
        {"TProducao", "GetModeloPallet", DSVerb::Get, {{"IdModeloPallet", DSType::Double}}, DSType::DataSetList},
        {"TProducao",
         "GetPalletEtiquetaZPL",
         DSVerb::Get,
         {{"IdPallet", DSType::Text}, {"IdLayoutZPL", DSType::Text}, {"CodigoEmpresa", DSType::Text}},
         DSType::DataSetList},
        {"TExpedicao", "getPermissoes", DSVerb::Get, {{"username", DSType::Text}}, DSType::DataSetList},
        {"TExpedicao", "GetSequence", DSVerb::Get, {{"sequence", DSType::Text}}, DSType::DataSetList},
    };
    // Returned by reference, so the element addresses that find() keeps are those of the static
    // itself.
    return methods;
}
} // namespace

// Joins the Latin-1 class and method names with a dot, so {"TProducao", "GetProcesso"} gives
// "TProducao.GetProcesso"; this is also the key find() expects.
QString DSMethodInfo::fullName() const { return QLatin1String(className) + QLatin1Char('.') + QLatin1String(name); }

QString DSMethodInfo::commandText() const
{
    // For ApplyChanges, the only Post entry, this builds TProducao."ApplyChanges"; every Get
    // method uses the plain full name.
    if (verb == DSVerb::Post)
        return QLatin1String(className) + QLatin1String(".\"") + QLatin1String(name) + QLatin1Char('"');
    return fullName();
}

std::vector<DSParameterInfo> DSMethodInfo::parameterTable() const
{
    // Starts from a copy of the In parameters, so the catalogue entry itself is left untouched.
    std::vector<DSParameterInfo> table = parameters;
    // The return slot is appended last, and only when there is a result. GetProcesso yields
    // id_linha_producao (In) then ReturnValue (DataSetList, Return), while estornaPreEtiqueta,
    // whose result is None, yields idPreEtiqueta alone.
    if (result != DSType::None)
        table.push_back({"ReturnValue", result, DSDirection::Return});
    return table;
}

const DSMethodInfo *MethodCatalogue::find(const QString &fullName)
{
    // Built once, on the first find(), by a lambda run at initialisation; it walks the whole
    // catalogue and maps each full name to the address of its entry. Should a full name ever
    // repeat, QHash::insert keeps the later entry.
    static const QHash<QString, const DSMethodInfo *> byName = [] {
        QHash<QString, const DSMethodInfo *> index;
        for (const DSMethodInfo &method : catalogue())
            index.insert(method.fullName(), &method);
        return index;
    }();
    // Lookup is exact and case-sensitive: "tproducao.getprocesso" finds nothing and gives nullptr,
    // which the caller must check.
    return byName.value(fullName, nullptr);
}

// Same vector and order as the table above, by reference.
const std::vector<DSMethodInfo> &MethodCatalogue::all() { return catalogue(); }

QString MethodCatalogue::typeName(DSType type)
{
    // Only the three JSON-carried types have a platform name; None, Text, Double and Integer fall
    // to the default, and the empty string marks a simple type.
    switch (type) {
    case DSType::DataSetList: return QStringLiteral("TFDJSONDataSets");
    case DSType::DeltaList: return QStringLiteral("TFDJSONDeltas");
    case DSType::JsonObject: return QStringLiteral("TJSONObject");
    default: return QString();
    }
}

QString MethodCatalogue::typeLabel(DSType type)
{
    // Every DSType enumerator is listed, so the return after the switch is reached only by a value
    // outside the enum, such as one cast from an integer, and gives an empty string.
    switch (type) {
    case DSType::None: return QStringLiteral("none");
    case DSType::Text: return QStringLiteral("text");
    case DSType::Double: return QStringLiteral("double");
    case DSType::Integer: return QStringLiteral("integer");
    case DSType::DataSetList: return QStringLiteral("dataset list");
    case DSType::DeltaList: return QStringLiteral("delta list");
    case DSType::JsonObject: return QStringLiteral("JSON object");
    }
    return QString();
}
