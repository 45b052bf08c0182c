/*
 * Client wrappers for the server's remote methods. Each wrapper sends its arguments, in the order
 * shown, to the server method named after its class ("TTalvessa.", "TProducao." or "TExpedicao.")
 * plus its own name, and returns what the call answers. Three call shapes are used: CallText
 * returns text, CallDataSets returns a TFDJSONDataSets pointer, and CallProcedure returns nothing.
 * Every wrapper with an ARequestFilter passes it on unchanged as the call's last argument; the
 * procedure calls take none. ApplyChanges is the only wrapper that converts its input, turning the
 * deltas into JSON before sending.
 */
#include "server/ClientClasses.h"

// The argument list is empty and the server's text answer is returned as is; it is not parsed into
// a date here.
QString TTalvessaClient::GetDate(const QString &ARequestFilter)
{
    return CallText(QStringLiteral("TTalvessa.GetDate"), {}, ARequestFilter);
}

// Same shape as GetDate: an empty argument list and the raw text answer, which the caller must
// interpret.
QString TTalvessaClient::GetTimeStamp(const QString &ARequestFilter)
{
    return CallText(QStringLiteral("TTalvessa.GetTimeStamp"), {}, ARequestFilter);
}

// A data-set call with no arguments, returning the pointer that CallDataSets hands back.
TFDJSONDataSets *TTalvessaClient::GetEmpresa(const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TTalvessa.GetEmpresa"), {}, ARequestFilter);
}

// Sends the pending deltas in one procedure call; the wrapper takes ownership of the list, so the
// caller cannot use it afterwards.
void TProducaoClient::ApplyChanges(std::unique_ptr<TFDJSONDeltas> ADeltaList)
{
    // A null list is sent as JSON null rather than left out, so the server still gets exactly one
    // argument.
    const QJsonValue json = ADeltaList ? ADeltaList->toJson() : QJsonValue(QJsonValue::Null);
    // The deltas are freed as soon as they are serialised, before the remote call, so only the
    // JSON value exists during the call.
    ADeltaList.reset();
    CallProcedure(QStringLiteral("TProducao.ApplyChanges"), {json});
}

// The sequence name is the only argument; the answer comes back as data sets, so the caller reads
// it from a data set rather than from a number.
TFDJSONDataSets *TProducaoClient::GetSequence(const QString &sequence, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetSequence"), {sequence}, ARequestFilter);
}

// codigo_empresa is sent as text, so the caller formats any numeric code before the call.
TFDJSONDataSets *TProducaoClient::GetLinhaProducao(const QString &codigo_empresa, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetLinhaProducao"), {codigo_empresa}, ARequestFilter);
}

// The line id is sent as text, exactly as the caller formatted it.
TFDJSONDataSets *TProducaoClient::GetProcesso(const QString &id_linha_producao, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetProcesso"), {id_linha_producao}, ARequestFilter);
}

// The barcode is sent untouched; no trimming happens here, so a leading space in " 123" reaches
// the server.
TFDJSONDataSets *TProducaoClient::GetEtiquetaProduto(const QString &Codbar, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetEtiquetaProduto"), {Codbar}, ARequestFilter);
}

// Takes the same single barcode argument as GetEtiquetaProduto, but calls a different server
// method.
TFDJSONDataSets *TProducaoClient::GetEtiquetaProdutoConferencia(const QString &Codbar, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetEtiquetaProdutoConferencia"), {Codbar}, ARequestFilter);
}

// Sends line, process and date in that order; the date is text, so its format is up to the caller.
TFDJSONDataSets *TProducaoClient::GetProgramacaoEntrada(const QString &id_linha_producao, const QString &id_processo,
                                                        const QString &data_producao, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetProgramacaoEntrada"),
                        {id_linha_producao, id_processo, data_producao}, ARequestFilter);
}

// Uses the same three arguments, in the same order, as GetProgramacaoEntrada.
TFDJSONDataSets *TProducaoClient::GetProducaoCCO(const QString &id_linha_producao, const QString &id_processo,
                                                 const QString &data_producao, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetProducaoCCO"), {id_linha_producao, id_processo, data_producao},
                        ARequestFilter);
}

// Sends five arguments; the date comes last here, after the order id and product code, not third
// as in GetProducaoCCO.
TFDJSONDataSets *TProducaoClient::GetProducaoCCOProdutos(const QString &id_linha_producao, const QString &id_processo,
                                                         const QString &id_OP, const QString &codigo_produto,
                                                         const QString &data_producao, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetProducaoCCOProdutos"),
                        {id_linha_producao, id_processo, id_OP, codigo_produto, data_producao}, ARequestFilter);
}

// Sends only line and order; unlike the other CCO reads, no process or date is sent.
TFDJSONDataSets *TProducaoClient::GetProducaoCCOResumo(const QString &id_linha_producao, const QString &id_OP,
                                                       const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetProducaoCCOResumo"), {id_linha_producao, id_OP}, ARequestFilter);
}

// The order id is the only argument.
TFDJSONDataSets *TProducaoClient::GetMovimentoEntrada(const QString &id_ordem_producao, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetMovimentoEntrada"), {id_ordem_producao}, ARequestFilter);
}

// A procedure call with no answer and no request filter; the key, the layout id and the printer
// name go in that order.
void TProducaoClient::DoPrintEtiquetaOP(const QString &chave, const QString &id_layout_etiqueta,
                                        const QString &Impressora)
{
    CallProcedure(QStringLiteral("TProducao.DoPrintEtiquetaOP"), {chave, id_layout_etiqueta, Impressora});
}

// Takes the same three arguments as DoPrintEtiquetaOP, but through CallText, so the caller gets
// the server's text answer back.
QString TProducaoClient::ZPLEtiquetaOP(const QString &chave, const QString &id_layout_etiqueta,
                                       const QString &Impressora, const QString &ARequestFilter)
{
    return CallText(QStringLiteral("TProducao.ZPLEtiquetaOP"), {chave, id_layout_etiqueta, Impressora}, ARequestFilter);
}

// Line, process and date are sent as text in that order, the same layout as GetProgramacaoEntrada.
TFDJSONDataSets *TProducaoClient::GetOrdemProducaoPrePesagem(const QString &LinhaProducaoID, const QString &ProcessoID,
                                                             const QString &DataProducao, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetOrdemProducaoPrePesagem"),
                        {LinhaProducaoID, ProcessoID, DataProducao}, ARequestFilter);
}

// The order id is the only argument.
TFDJSONDataSets *TProducaoClient::GetItemOrdemProducaoPrePesagem(const QString &OrdemProducaoID,
                                                                 const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetItemOrdemProducaoPrePesagem"), {OrdemProducaoID}, ARequestFilter);
}

// The two ids are ints with the terminal name between them; the argument order must match the
// server method's parameters.
TFDJSONDataSets *TProducaoClient::GetParametrosTerminal(int EmpresaID, const QString &NomeTerminal,
                                                        int ParametroBalancaItemID, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetParametrosTerminal"),
                        {EmpresaID, NomeTerminal, ParametroBalancaItemID}, ARequestFilter);
}

// Sends nine arguments, the longest list in this file: six numbers, then the date and the user as
// text; any change in order shifts every value after it.
TFDJSONDataSets *TProducaoClient::SetPreEtiquetaLote(double pCodEmpresa, double pIdLinhaProducao, double pIdTabelaPCP,
                                                     double pSequencialProduto, double pPecas, double pPeso,
                                                     double pTara, const QString &pDataProducao,
                                                     const QString &pUsuario, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.SetPreEtiquetaLote"),
                        {pCodEmpresa, pIdLinhaProducao, pIdTabelaPCP, pSequencialProduto, pPecas, pPeso, pTara,
                         pDataProducao, pUsuario},
                        ARequestFilter);
}

// Three numeric ids are followed by the date as text.
TFDJSONDataSets *TProducaoClient::GetPreEtiqueta(double PreEtiquetaID, double ProdutoID, double pIdOrdemProducao,
                                                 const QString &DataProducao, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetPreEtiqueta"),
                        {PreEtiquetaID, ProdutoID, pIdOrdemProducao, DataProducao}, ARequestFilter);
}

// The numeric id is the only argument.
TFDJSONDataSets *TProducaoClient::GetLoteentradaPreEtiqueta(double PreEtiquetaID, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetLoteentradaPreEtiqueta"), {PreEtiquetaID}, ARequestFilter);
}

// Sends the order id first, then the product id, both as numbers.
TFDJSONDataSets *TProducaoClient::GetPreEtiquetaOP(double OrdemProducaoID, double ProdutoID,
                                                   const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetPreEtiquetaOP"), {OrdemProducaoID, ProdutoID}, ARequestFilter);
}

// The piece quantity goes last, after the three ids.
TFDJSONDataSets *TProducaoClient::GetTara(double EmpresaID, double ProdutoID, double ItemTabelaPCPID,
                                          double QuantidadePC, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetTara"), {EmpresaID, ProdutoID, ItemTabelaPCPID, QuantidadePC},
                        ARequestFilter);
}

// A procedure call with one numeric id; it returns nothing and takes no request filter.
void TProducaoClient::estornaPreEtiqueta(double idPreEtiqueta)
{
    CallProcedure(QStringLiteral("TProducao.estornaPreEtiqueta"), {idPreEtiqueta});
}

// Sends the numeric id, then the user name.
TFDJSONDataSets *TProducaoClient::SetPreEtiquetaSegundaVia(double pIdPreEtiqueta, const QString &pUsuario,
                                                           const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.SetPreEtiquetaSegundaVia"), {pIdPreEtiqueta, pUsuario},
                        ARequestFilter);
}

// Uses the same line, process and date layout as the other entry-schedule reads, all as text.
TFDJSONDataSets *TProducaoClient::GetProgramacaoEntradaInsumoRastreado(const QString &LinhaProducaoID,
                                                                       const QString &ProcessoID,
                                                                       const QString &DataProducao,
                                                                       const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetProgramacaoEntradaInsumoRastreado"),
                        {LinhaProducaoID, ProcessoID, DataProducao}, ARequestFilter);
}

// Sends the table id, then the material code, both as text.
TFDJSONDataSets *TProducaoClient::GetProdutoInsumoRastreado(const QString &TabelaPCPID, const QString &CodigoMaterial,
                                                            const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetProdutoInsumoRastreado"), {TabelaPCPID, CodigoMaterial},
                        ARequestFilter);
}

// Takes the same two arguments, in the same order, as GetProdutoInsumoRastreado.
TFDJSONDataSets *TProducaoClient::GetInsumoRastreadoRegistrado(const QString &TabelaPCPID,
                                                               const QString &CodigoMaterial,
                                                               const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetInsumoRastreadoRegistrado"), {TabelaPCPID, CodigoMaterial},
                        ARequestFilter);
}

// Sends the reception id, then the product code.
TFDJSONDataSets *TProducaoClient::GetEtiquetasLoteInsumoRastreado(const QString &RecepcaoProdutoID,
                                                                  const QString &CodigoProduto,
                                                                  const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetEtiquetasLoteInsumoRastreado"), {RecepcaoProdutoID, CodigoProduto},
                        ARequestFilter);
}

// A procedure call with three text ids and no answer; the caller gets no data back from it.
void TProducaoClient::EstornaEntradaInsumoRastreado(const QString &RecepcaoProdutoID, const QString &CodigoProduto,
                                                    const QString &ItemTabelaPCPInsumosID)
{
    CallProcedure(QStringLiteral("TProducao.EstornaEntradaInsumoRastreado"),
                  {RecepcaoProdutoID, CodigoProduto, ItemTabelaPCPInsumosID});
}

// A procedure call that returns nothing; any refusal can reach the caller only through
// CallProcedure itself.
void TProducaoClient::validarExigenciaExportacaoQuartos(const QString &codigo_empresa, const QString &id_lote_entrada,
                                                        const QString &id_ordem_producao)
{
    CallProcedure(QStringLiteral("TProducao.validarExigenciaExportacaoQuartos"),
                  {codigo_empresa, id_lote_entrada, id_ordem_producao});
}

// Sends line, order and product code in that order.
TFDJSONDataSets *TProducaoClient::GetProdutosOP(const QString &LinhaProducaoID, const QString &OrdemProducaoID,
                                                const QString &CodigoProduto, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetProdutosOP"), {LinhaProducaoID, OrdemProducaoID, CodigoProduto},
                        ARequestFilter);
}

// The mix id is text here while the pallet id is a number.
TFDJSONDataSets *TProducaoClient::GetDerivacaoProduto(const QString &IdMixCorte, double PalletID,
                                                      const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetDerivacaoProduto"), {IdMixCorte, PalletID}, ARequestFilter);
}

// The company code is the only argument.
TFDJSONDataSets *TProducaoClient::GeraNovoNumeroCaixa(const QString &codigo_empresa, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GeraNovoNumeroCaixa"), {codigo_empresa}, ARequestFilter);
}

// The mix id is an int here, unlike GetDerivacaoProduto, which takes it as text.
TFDJSONDataSets *TProducaoClient::GetMixCortes(const QString &OrdemProducaoID, const QString &CodigoProdutoMP,
                                               int IdMixCorte, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetMixCortes"), {OrdemProducaoID, CodigoProdutoMP, IdMixCorte},
                        ARequestFilter);
}

// The storeroom code is the only argument.
TFDJSONDataSets *TProducaoClient::GetEnderecamento(const QString &CodigoAlmoxarifado, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetEnderecamento"), {CodigoAlmoxarifado}, ARequestFilter);
}

// The action text comes first, then the box number.
TFDJSONDataSets *TProducaoClient::InsereEstornaLoteEntrada(const QString &Acao, const QString &NumeroCaixa,
                                                           const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.InsereEstornaLoteEntrada"), {Acao, NumeroCaixa}, ARequestFilter);
}

// Sends the action, then the previous lot, then the entry lot.
TFDJSONDataSets *TProducaoClient::InsereEstornaQuarteio(const QString &Acao, const QString &LoteAnterior,
                                                        const QString &LoteEntrada, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.InsereEstornaQuarteio"), {Acao, LoteAnterior, LoteEntrada},
                        ARequestFilter);
}

// A procedure call with two numbers, company first; it has no answer and no request filter.
void TProducaoClient::estornaProducaoCCO(double Codigo_empresa, double IdPesagemDesossa)
{
    CallProcedure(QStringLiteral("TProducao.estornaProducaoCCO"), {Codigo_empresa, IdPesagemDesossa});
}

// The barcode is sent untouched, as in GetEtiquetaProduto.
TFDJSONDataSets *TProducaoClient::GetEtiquetaEstornoCCO(const QString &Codbar, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetEtiquetaEstornoCCO"), {Codbar}, ARequestFilter);
}

// Unlike ZPLEtiquetaOP, this takes no printer and answers data sets rather than text.
TFDJSONDataSets *TProducaoClient::ZPLEtiquetaOP_CCO(const QString &chave, const QString &id_layout_etiqueta,
                                                    const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.ZPLEtiquetaOP_CCO"), {chave, id_layout_etiqueta}, ARequestFilter);
}

// The pallet id is sent as text.
TFDJSONDataSets *TProducaoClient::GetPallet(const QString &PalletID, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetPallet"), {PalletID}, ARequestFilter);
}

// The model id is sent as a number.
TFDJSONDataSets *TProducaoClient::GetModeloPallet(double IdModeloPallet, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetModeloPallet"), {IdModeloPallet}, ARequestFilter);
}

// Sends pallet, layout and company in that order, all as text.
TFDJSONDataSets *TProducaoClient::GetPalletEtiquetaZPL(const QString &IdPallet, const QString &IdLayoutZPL,
                                                       const QString &CodigoEmpresa, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TProducao.GetPalletEtiquetaZPL"), {IdPallet, IdLayoutZPL, CodigoEmpresa},
                        ARequestFilter);
}

// The user name is the only argument.
TFDJSONDataSets *TExpedicaoClient::getPermissoes(const QString &username, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TExpedicao.getPermissoes"), {username}, ARequestFilter);
}

// Takes the same argument as TProducaoClient::GetSequence, but calls the TExpedicao server class.
TFDJSONDataSets *TExpedicaoClient::GetSequence(const QString &sequence, const QString &ARequestFilter)
{
    return CallDataSets(QStringLiteral("TExpedicao.GetSequence"), {sequence}, ARequestFilter);
}
