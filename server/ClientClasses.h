/*
 * Declares the typed clients of the three application-server classes, each a TDSAdminRestClient
 * built through the inherited constructor with a connection pointer and an ownership flag.
 * TClientModuleProducao::ClientOf creates one of each on first use, against the module's one
 * connection, and keeps it in a unique_ptr, so the raw pointers it hands out stay valid until the
 * module is destroyed. Each client instance keeps its own command per server method, so two
 * clients never share a command or its result list.
 */
#pragma once

#include "server/DSAdminRestClient.h"

#include "platform/data/DataSetList.h"

#include <QString>

#include <memory>

// Clients of the application server's classes TTalvessa, TProducao and TExpedicao: one typed
// method per server method the terminal calls, arguments in travel order, and for methods
// with a result a trailing request filter that is always left empty. Dataset lists returned
// are owned by the method's command until the method is called again (nil for JSON null).

class TTalvessaClient : public TDSAdminRestClient
{
public:
    using TDSAdminRestClient::TDSAdminRestClient;

    // Returns the server's answer as text, with no dataset list to own.
    QString GetDate(const QString &ARequestFilter = QString());
    QString GetTimeStamp(const QString &ARequestFilter = QString());
    // The list goes to TClientModuleProducao::LoadTable, which fails for a nil list instead of
    // leaving the table as it was.
    TFDJSONDataSets *GetEmpresa(const QString &ARequestFilter = QString());
};

// TClientModuleProducao::ClientForClass returns this client for "TProducao", and
// TClientModuleProducao::ApplyChanges sends every table's change set through it.
class TProducaoClient : public TDSAdminRestClient
{
public:
    using TDSAdminRestClient::TDSAdminRestClient;

    // The delta list is freed once it has been turned into JSON.
    void ApplyChanges(std::unique_ptr<TFDJSONDeltas> ADeltaList);
    // TExpedicaoClient declares a method of the same name; each client object keeps its own
    // commands, so a list from one never replaces a list from the other.
    TFDJSONDataSets *GetSequence(const QString &sequence, const QString &ARequestFilter = QString());
    // Identifiers travel as QString in this group, while the pre-label methods further down take
    // doubles, so a caller must hold the id in the type each method declares.
    TFDJSONDataSets *GetLinhaProducao(const QString &codigo_empresa, const QString &ARequestFilter = QString());
    TFDJSONDataSets *GetProcesso(const QString &id_linha_producao, const QString &ARequestFilter = QString());
    TFDJSONDataSets *GetEtiquetaProduto(const QString &Codbar, const QString &ARequestFilter = QString());
    TFDJSONDataSets *GetEtiquetaProdutoConferencia(const QString &Codbar, const QString &ARequestFilter = QString());
    // The three text arguments are sent in the order declared here.
    TFDJSONDataSets *GetProgramacaoEntrada(const QString &id_linha_producao, const QString &id_processo,
                                           const QString &data_producao, const QString &ARequestFilter = QString());
    TFDJSONDataSets *GetProducaoCCO(const QString &id_linha_producao, const QString &id_processo,
                                    const QString &data_producao, const QString &ARequestFilter = QString());
    // The longest text signature: five positional texts before the filter, all of type QString, so
    // the compiler cannot catch two arguments given in the wrong order.
    TFDJSONDataSets *GetProducaoCCOProdutos(const QString &id_linha_producao, const QString &id_processo,
                                            const QString &id_OP, const QString &codigo_produto,
                                            const QString &data_producao, const QString &ARequestFilter = QString());
    TFDJSONDataSets *GetProducaoCCOResumo(const QString &id_linha_producao, const QString &id_OP,
                                          const QString &ARequestFilter = QString());
    TFDJSONDataSets *GetMovimentoEntrada(const QString &id_ordem_producao, const QString &ARequestFilter = QString());
    // Has no result, and so no request filter either.
    void DoPrintEtiquetaOP(const QString &chave, const QString &id_layout_etiqueta, const QString &Impressora);
    // Returns its answer as text, unlike ZPLEtiquetaOP_CCO, which returns a dataset list and takes
    // no printer argument.
    QString ZPLEtiquetaOP(const QString &chave, const QString &id_layout_etiqueta, const QString &Impressora,
                          const QString &ARequestFilter = QString());
    TFDJSONDataSets *GetOrdemProducaoPrePesagem(const QString &LinhaProducaoID, const QString &ProcessoID,
                                                const QString &DataProducao, const QString &ARequestFilter = QString());
    TFDJSONDataSets *GetItemOrdemProducaoPrePesagem(const QString &OrdemProducaoID,
                                                    const QString &ARequestFilter = QString());
    // EmpresaID and ParametroBalancaItemID are int here, while the company id is double in
    // SetPreEtiquetaLote and GetTara and text in GetLinhaProducao.
    TFDJSONDataSets *GetParametrosTerminal(int EmpresaID, const QString &NomeTerminal, int ParametroBalancaItemID,
                                           const QString &ARequestFilter = QString());
    // Despite the verb in its name, it returns a dataset list, owned like every other list here;
    // all six numeric arguments are double.
    TFDJSONDataSets *SetPreEtiquetaLote(double pCodEmpresa, double pIdLinhaProducao, double pIdTabelaPCP,
                                        double pSequencialProduto, double pPecas, double pPeso, double pTara,
                                        const QString &pDataProducao, const QString &pUsuario,
                                        const QString &ARequestFilter = QString());
    // Mixes three double ids with the production date as text.
    TFDJSONDataSets *GetPreEtiqueta(double PreEtiquetaID, double ProdutoID, double pIdOrdemProducao,
                                    const QString &DataProducao, const QString &ARequestFilter = QString());
    TFDJSONDataSets *GetLoteentradaPreEtiqueta(double PreEtiquetaID, const QString &ARequestFilter = QString());
    TFDJSONDataSets *GetPreEtiquetaOP(double OrdemProducaoID, double ProdutoID,
                                      const QString &ARequestFilter = QString());
    // Four doubles in a row, so swapped arguments still compile.
    TFDJSONDataSets *GetTara(double EmpresaID, double ProdutoID, double ItemTabelaPCPID, double QuantidadePC,
                             const QString &ARequestFilter = QString());
    // Has no result and takes no request filter, like the other void methods of this class.
    void estornaPreEtiqueta(double idPreEtiqueta);
    TFDJSONDataSets *SetPreEtiquetaSegundaVia(double pIdPreEtiqueta, const QString &pUsuario,
                                              const QString &ARequestFilter = QString());
    TFDJSONDataSets *GetProgramacaoEntradaInsumoRastreado(const QString &LinhaProducaoID, const QString &ProcessoID,
                                                          const QString &DataProducao,
                                                          const QString &ARequestFilter = QString());
    TFDJSONDataSets *GetProdutoInsumoRastreado(const QString &TabelaPCPID, const QString &CodigoMaterial,
                                               const QString &ARequestFilter = QString());
    TFDJSONDataSets *GetInsumoRastreadoRegistrado(const QString &TabelaPCPID, const QString &CodigoMaterial,
                                                  const QString &ARequestFilter = QString());
    TFDJSONDataSets *GetEtiquetasLoteInsumoRastreado(const QString &RecepcaoProdutoID, const QString &CodigoProduto,
                                                     const QString &ARequestFilter = QString());
    void EstornaEntradaInsumoRastreado(const QString &RecepcaoProdutoID, const QString &CodigoProduto,
                                       const QString &ItemTabelaPCPInsumosID);
    // Has no result: the three text ids are its whole request.
    void validarExigenciaExportacaoQuartos(const QString &codigo_empresa, const QString &id_lote_entrada,
                                           const QString &id_ordem_producao);
    TFDJSONDataSets *GetProdutosOP(const QString &LinhaProducaoID, const QString &OrdemProducaoID,
                                   const QString &CodigoProduto, const QString &ARequestFilter = QString());
    // IdMixCorte is text here but int in GetMixCortes, and PalletID is double here but text in
    // GetPallet; each call must use the type its own signature declares.
    TFDJSONDataSets *GetDerivacaoProduto(const QString &IdMixCorte, double PalletID,
                                         const QString &ARequestFilter = QString());
    TFDJSONDataSets *GeraNovoNumeroCaixa(const QString &codigo_empresa, const QString &ARequestFilter = QString());
    TFDJSONDataSets *GetMixCortes(const QString &OrdemProducaoID, const QString &CodigoProdutoMP, int IdMixCorte,
                                  const QString &ARequestFilter = QString());
    TFDJSONDataSets *GetEnderecamento(const QString &CodigoAlmoxarifado, const QString &ARequestFilter = QString());
    // Acao is passed through as text, unchecked on this side.
    TFDJSONDataSets *InsereEstornaLoteEntrada(const QString &Acao, const QString &NumeroCaixa,
                                              const QString &ARequestFilter = QString());
    TFDJSONDataSets *InsereEstornaQuarteio(const QString &Acao, const QString &LoteAnterior, const QString &LoteEntrada,
                                           const QString &ARequestFilter = QString());
    void estornaProducaoCCO(double Codigo_empresa, double IdPesagemDesossa);
    TFDJSONDataSets *GetEtiquetaEstornoCCO(const QString &Codbar, const QString &ARequestFilter = QString());
    // Takes two arguments before the filter, one fewer than ZPLEtiquetaOP.
    TFDJSONDataSets *ZPLEtiquetaOP_CCO(const QString &chave, const QString &id_layout_etiqueta,
                                       const QString &ARequestFilter = QString());
    TFDJSONDataSets *GetPallet(const QString &PalletID, const QString &ARequestFilter = QString());
    TFDJSONDataSets *GetModeloPallet(double IdModeloPallet, const QString &ARequestFilter = QString());
    // All three ids are text, the company code included.
    TFDJSONDataSets *GetPalletEtiquetaZPL(const QString &IdPallet, const QString &IdLayoutZPL,
                                          const QString &CodigoEmpresa, const QString &ARequestFilter = QString());
};

// Returned by TClientModuleProducao::ClientForClass for "TExpedicao".
class TExpedicaoClient : public TDSAdminRestClient
{
public:
    using TDSAdminRestClient::TDSAdminRestClient;

    // The lower-case first letter is kept as declared; it is the only method name in these classes
    // to start with one.
    TFDJSONDataSets *getPermissoes(const QString &username, const QString &ARequestFilter = QString());
    TFDJSONDataSets *GetSequence(const QString &sequence, const QString &ARequestFilter = QString());
};
