// The working context of the terminal's main window: companies, production lines and the
// processes each line runs. Seed data: seed/10-plant.sql.

#include "sim/SimDataSets.h"
#include "sim/SimMethod.h"

namespace {
// Takes no arguments. The answer is every company ordered by code, with no Shape given, so no
// origin table or key columns are set.
const SimMethod getEmpresa("TTalvessa.GetEmpresa", 0, [](SimCall &call) {
    const auto rows = call.db.query(QStringLiteral(
        "SELECT CODIGO_EMPRESA, RAZAO_SOCIAL, NOME_FANTASIA, CNPJ FROM EMPRESA ORDER BY CODIGO_EMPRESA"));
    return SimDataSets::answer(QStringLiteral("Empresa"), rows);
});

// "0" lists the lines of every company.
const SimMethod getLinhaProducao("TProducao.GetLinhaProducao", 1, [](SimCall &call) {
    const qint64 empresa = call.idArg(0, "código de empresa");
    const auto rows = call.db.query(
        QStringLiteral(
            "SELECT L.ID_LINHA_PRODUCAO, L.DESCRICAO, L.CODIGO_EMPRESA, L.TIPO_PROCESSO, L.POSSUI_ETAPAS_PRODUCAO,"
            "       L.LOCALIZA_OP_SAID_PROD_CODBARRA, L.ID_LAYOUT_ETQ_ENTRADA_DESOSSA, L.PRODUCAO,"
            "       L.ID_ENDERECO_ALMOXARIFADO, L.CODIGO_ALMOXARIFADO, L.INFORMAR_QTDE_PECAS,"
            "       L.ID_LAYOUT_ETQ_PRE_PESAGEM"
            "  FROM LINHA_PRODUCAO L"
            " WHERE L.ATIVO = 1 AND (?1 = 0 OR L.CODIGO_EMPRESA = ?1)"
            " ORDER BY L.ID_LINHA_PRODUCAO"),
        {empresa});
    // The line's id is the key column, and LINHA_PRODUCAO is the origin table. A line with ATIVO
    // other than 1 is left out even when its company is asked for by code.
    SimDataSets::Shape shape;
    shape.originTable = QStringLiteral("LINHA_PRODUCAO");
    shape.keyColumns = {QStringLiteral("ID_LINHA_PRODUCAO")};
    return SimDataSets::answer(QStringLiteral("LinhaProducao"), rows, shape);
});

// Processes come in the line's own running order, LINHA_PROCESSO.SEQUENCIA, not by process id. A
// process linked twice to the line shows up twice. A line with no links, or an unknown line, gets
// the empty dataset.
const SimMethod getProcesso("TProducao.GetProcesso", 1, [](SimCall &call) {
    const qint64 linha = call.idArg(0, "código de linha de produção");
    const auto rows = call.db.query(
        QStringLiteral(
            "SELECT P.ID_PROCESSO, P.DESCRICAO_PROCESSO, LP.SEQUENCIA, P.PESAGEM_ENTRADA, P.DESCRICAO_ENTRADA,"
            "       P.PESAGEM_SAIDA, P.DESCRICAO_SAIDA, P.AGRUPAR, P.IMPRIMIR_ETIQUETA"
            "  FROM LINHA_PROCESSO LP JOIN PROCESSO P ON P.ID_PROCESSO = LP.ID_PROCESSO"
            " WHERE LP.ID_LINHA_PRODUCAO = ?1"
            " ORDER BY LP.SEQUENCIA"),
        {linha});
    // The process id is the key column even though SEQUENCIA comes from the link table, so
    // SEQUENCIA is not among the keys.
    SimDataSets::Shape shape;
    shape.originTable = QStringLiteral("PROCESSO");
    shape.keyColumns = {QStringLiteral("ID_PROCESSO")};
    return SimDataSets::answer(QStringLiteral("Processo"), rows, shape);
});
} // namespace
