// Decoding and encoding of a dataset list with one table of 10,000 rows by 30 mixed columns,
// from the JSON text of a server answer to a loaded in-memory table and back, beside the
// zlib inflate plus Base64 decode of the same payload alone. Prints times, the ratio of the
// whole decode to inflate+Base64 (goal: within 1.5x) and the peak memory.

#include "platform/data/BinaryStorage.h"
#include "platform/data/DataSetList.h"
#include "platform/data/FDMemTable.h"
#include "platform/data/JsonLongStrings.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <sys/resource.h>

namespace {
constexpr int kRows = 10000;

const char *const kWords[] = {"DIANTEIRO", "TRASEIRO", "BOVINO", "COM", "OSSO", "ACÉM", "PALETA", "COXÃO",
                              "MOLE", "DURO", "PATINHO", "MÚSCULO", "CONGELADO", "RESFRIADO", "CAIXA", "PEÇA"};

QString words(QRandomGenerator &rng, int count)
{
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts << QString::fromUtf8(kWords[rng.bounded(16)]);
    return parts.join(QLatin1Char(' '));
}

DataTable buildTable()
{
    QRandomGenerator rng(42);
    DataTable t;
    t.name = QStringLiteral("qry");
    struct ColumnShape { const char *name; TFDDataType type; int size; };
    const ColumnShape shapes[30] = {
        {"ID_PESAGEM", dtFmtBCD, 0}, {"ID_ORDEM_PRODUCAO", dtFmtBCD, 0}, {"SEQUENCIAL_PRODUTO", dtFmtBCD, 0},
        {"PESO", dtFmtBCD, 0}, {"PESO_BRUTO", dtFmtBCD, 0}, {"TARA", dtFmtBCD, 0}, {"QUANTIDADE", dtFmtBCD, 0},
        {"ID_LOTE_ENTRADA", dtFmtBCD, 0}, {"ID_ENDERECO", dtFmtBCD, 0}, {"CODIGO_EMPRESA", dtBCD, 0},
        {"DESCRICAO_PRODUTO", dtWideString, 60}, {"CODIGO_PRODUTO", dtWideString, 10}, {"USUARIO", dtWideString, 30},
        {"ETIQUETA", dtWideString, 40}, {"OBSERVACAO", dtWideString, 200}, {"SITUACAO", dtWideString, 1},
        {"NOME_TERMINAL", dtWideString, 40}, {"DESC_FAMILIA", dtWideString, 30},
        {"DATA_MOVIMENTO", dtDateTimeStamp, 0}, {"DATA_PRODUCAO", dtDateTimeStamp, 0},
        {"DATA_VALIDADE", dtDateTimeStamp, 0}, {"DATA_ABATE", dtDateTime, 0},
        {"PLACA", dtAnsiString, 20}, {"UNIDADE", dtAnsiString, 3}, {"LOTE", dtAnsiString, 30},
        {"NUMERO", dtInt32, 0}, {"PRIORIDADE", dtInt32, 0}, {"EXPEDIDO", dtBoolean, 0},
        {"PERCENTUAL", dtDouble, 0}, {"VALOR", dtCurrency, 0}};
    for (const ColumnShape &s : shapes) {
        DataColumn c;
        c.name = QString::fromLatin1(s.name);
        c.dataType = s.type;
        c.size = s.size;
        c.precision = (s.type == dtFmtBCD || s.type == dtBCD) ? 18 : 0;
        c.scale = c.precision ? 3 : 0;
        c.setAttribute(caSearchable, true);
        c.setAttribute(caAllowNull, true);
        c.setAttribute(caBase, true);
        c.setOption(coAllowNull, true);
        c.setOption(coInUpdate, true);
        c.setOption(coInWhere, true);
        c.originColName = c.name;
        t.addColumn(c);
    }
    const QDateTime base(QDate(2024, 5, 1), QTime(6, 0));
    for (int r = 0; r < kRows; ++r) {
        const int slot = t.newSlot();
        for (int c = 0; c < 30; ++c) {
            if (c >= 14 && rng.bounded(10) == 0)
                continue; // some NULLs
            switch (t.columns[size_t(c)].dataType) {
            case dtFmtBCD: case dtBCD:
                t.setReal(c, slot, c < 3 || c >= 7 ? double(100000 + r * 7 + c) : rng.bounded(100000) / 1000.0);
                break;
            case dtWideString: case dtAnsiString:
                t.setVariant(c, slot, c == 10 || c == 14 ? words(rng, c == 14 ? 8 : 4)
                                                          : QStringLiteral("%1-%2").arg(c).arg(rng.bounded(100000)));
                break;
            case dtDateTimeStamp: case dtDateTime:
                t.setVariant(c, slot, base.addSecs(qint64(r) * 37 + c * 3600));
                break;
            case dtInt32: t.setInt(c, slot, r % 1000); break;
            case dtBoolean: t.setInt(c, slot, r % 2); break;
            case dtDouble: t.setReal(c, slot, rng.generateDouble() * 100); break;
            case dtCurrency: t.setInt(c, slot, rng.bounded(10000000)); break;
            default: break;
            }
        }
        t.rows.push_back({uint32_t(r), rsUnchanged, rsDetached, slot, slot});
    }
    return t;
}

double bestMs(int runs, const std::function<void()> &work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}
} // namespace

int main()
{
    QTextStream out(stdout);
    TFDJSONDataSets list;
    list.Add(QStringLiteral("qry"), buildTable());
    // The server's answer text: wrapped list, Base64 broken every 76 characters.
    const QByteArray answer = QJsonDocument(QJsonObject{{QStringLiteral("result"), QJsonArray{list.toJson(true)}}})
                                  .toJson(QJsonDocument::Compact);
    const QByteArray payload = list.Base64(0, true);
    const QByteArray binary = DataSetCodec::zlibInflate(DataSetCodec::base64Decode(payload));

    const int runs = 7;
    const double layers = bestMs(runs, [&] {
        const QByteArray bytes = DataSetCodec::zlibInflate(DataSetCodec::base64Decode(payload));
        Q_ASSERT(bytes.size() == binary.size());
    });
    TFDMemTable table(QStringLiteral("tBench"));
    // As the remote call layer does: payloads set aside, the rest parsed, the list read, the table loaded.
    const double decode = bestMs(runs, [&] {
        const JsonLongStrings split = JsonLongStrings::split(answer);
        const QJsonDocument doc = QJsonDocument::fromJson(split.text());
        const TFDJSONDataSets received =
            TFDJSONDataSets::fromJson(doc.object().value(QLatin1String("result")).toArray().first(), &split);
        LoadTableFromList(table, &received);
    });
    if (table.RecordCount() != kRows) {
        out << "erro: " << table.RecordCount() << " linhas carregadas\n";
        return 1;
    }
    const QByteArray compressed = DataSetCodec::base64Decode(payload);
    const double base64Only = bestMs(runs, [&] { (void)DataSetCodec::base64Decode(payload); });
    const double inflateOnly = bestMs(runs, [&] { (void)DataSetCodec::zlibInflate(compressed); });
    const double jsonParse = bestMs(runs, [&] { (void)QJsonDocument::fromJson(answer); });
    const double envelope = bestMs(runs, [&] {
        const JsonLongStrings split = JsonLongStrings::split(answer);
        (void)QJsonDocument::fromJson(split.text());
    });
    const double binaryLoad = bestMs(runs, [&] { (void)BinaryStorage::load(binary); });
    QByteArray encoded;
    const double encode = bestMs(runs, [&] {
        TFDJSONDataSets outgoing;
        outgoing.AddTable(QStringLiteral("tBench"), table);
        encoded = QJsonDocument(outgoing.toJson(true).toObject()).toJson(QJsonDocument::Compact);
    });
    const double deflate = bestMs(runs, [&] { (void)DataSetCodec::base64Encode(DataSetCodec::zlibCompress(binary), true); });

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    out << "dataset: " << kRows << " linhas x 30 colunas; JSON " << answer.size() / 1024 << " KiB, Base64 "
        << payload.size() / 1024 << " KiB, binário " << binary.size() / 1024 << " KiB\n";
    out << QStringLiteral("inflate+Base64:            %1 ms (Base64 %2 ms, inflate %3 ms)\n")
               .arg(layers, 0, 'f', 2).arg(base64Only, 0, 'f', 2).arg(inflateOnly, 0, 'f', 2);
    out << QStringLiteral("decodificação completa:    %1 ms (JSON -> tabela carregada)\n").arg(decode, 0, 'f', 2);
    out << QStringLiteral("  envelope JSON sem o Base64: %1 ms (parse JSON da resposta inteira: %2 ms); leitura do binário: %3 ms\n")
               .arg(envelope, 0, 'f', 2).arg(jsonParse, 0, 'f', 2).arg(binaryLoad, 0, 'f', 2);
    out << QStringLiteral("razão decodificação / (inflate+Base64): %1 (meta: <= 1.5)\n").arg(decode / layers, 0, 'f', 2);
    out << QStringLiteral("codificação completa:      %1 ms (tabela -> JSON); deflate+Base64 só: %2 ms\n")
               .arg(encode, 0, 'f', 2).arg(deflate, 0, 'f', 2);
    out << QStringLiteral("memória de pico (maxrss):  %1 MiB\n").arg(usage.ru_maxrss / 1024.0, 0, 'f', 1);
    return 0;
}
