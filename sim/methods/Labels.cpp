// Label composition: TProducao.ZPLEtiquetaOP answers a label's ZPL text, and
// TProducao.DoPrintEtiquetaOP prints it on the simulator's own ZPL printer. The bone-in box
// and pallet labels come as a dataset "ResultZPL" with the text in TEXTO_ZPL
// (ZPLEtiquetaOP_CCO, GetPalletEtiquetaZPL).
//
// A layout (table LAYOUT_ETIQUETA) is ZPL text with {FIELD} marks and an optional query.
// The query runs with ?1 = the label's key and its first row fills the marks by column name;
// {CHAVE} and {DATA_HORA} are always there.

#include "sim/SimClock.h"
#include "sim/SimDataSets.h"
#include "sim/SimMethod.h"
#include "sim/devices/ZplPrinter.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {
// A field's value as text, before it goes into the label.
QString fieldText(const QVariant &value)
{
    QString text;
    if (value.typeId() == QMetaType::Double) {
        const double number = value.toDouble();
        text = number == qint64(number) ? QString::number(qint64(number)) : QString::number(number, 'f', 3);
    } else {
        text = value.toString();
    }
    return text;
}

// Field values never carry ZPL command characters into the label: inside a field that
// selects hexadecimal escapes (^FH, with the default escape _) they are written as escapes and
// print as typed; elsewhere they are left out.
QString zplFieldData(QString text, bool hexEscapes)
{
    if (!hexEscapes)
        return text.remove(u'^').remove(u'~');
    return text.replace(u'_', QStringLiteral("_5F"))
        .replace(u'^', QStringLiteral("_5E"))
        .replace(u'~', QStringLiteral("_7E"));
}

// Whether the field a mark at `position` stands in selected ^FH.
bool hexEscapesAt(const QString &zpl, qsizetype position)
{
    const qsizetype fieldStart = zpl.lastIndexOf(QLatin1String("^FS"), position);
    const qsizetype hex = zpl.lastIndexOf(QLatin1String("^FH"), position);
    return hex >= 0 && hex > fieldStart;
}

QString composeLabel(SimDatabase &db, const QString &key, const QString &layoutId)
{
    const auto layout =
        db.query(QStringLiteral("SELECT ZPL, CONSULTA FROM LAYOUT_ETIQUETA WHERE ID_LAYOUT_ETIQUETA = ?1"), {layoutId});
    if (layout.rows.isEmpty())
        throw SimError(QStringLiteral("Layout de etiqueta %1 não cadastrado.").arg(layoutId));
    QString zpl = layout.rows[0][0].toString();
    const QString query = layout.rows[0][1].toString();

    QMap<QString, QString> fields;
    fields.insert(QStringLiteral("CHAVE"), fieldText(key));
    fields.insert(QStringLiteral("DATA_HORA"), SimClock::now().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    if (!query.trimmed().isEmpty()) {
        // The layout's query is data: it may read, never write.
        const auto data = db.readQuery(query, {key});
        if (data.rows.isEmpty())
            throw SimError(
                QStringLiteral("Registro %1 não encontrado para o layout de etiqueta %2.").arg(key, layoutId));
        for (int column = 0; column < data.columns.size(); ++column)
            fields.insert(data.columns[column].toUpper(), fieldText(data.rows[0][column]));
    }

    static const QRegularExpression mark(QStringLiteral("\\{([A-Z0-9_]+)\\}"));
    QString label;
    qsizetype copied = 0;
    for (auto it = mark.globalMatch(zpl); it.hasNext();) {
        const auto match = it.next();
        label += zpl.mid(copied, match.capturedStart() - copied);
        const auto field = fields.constFind(match.captured(1));
        label += field == fields.constEnd() ? match.captured(0)
                                            : zplFieldData(*field, hexEscapesAt(zpl, match.capturedStart()));
        copied = match.capturedEnd();
    }
    label += zpl.mid(copied);
    return label;
}

QJsonArray resultZpl(const QString &zpl)
{
    SimDatabase::Result result;
    result.columns = {QStringLiteral("TEXTO_ZPL")};
    result.declaredTypes = {QStringLiteral("VARCHAR(4000)")};
    result.rows = {{zpl}};
    return SimDataSets::answer(QStringLiteral("ResultZPL"), result);
}

// A box label, filled from the newest box with that number.
const SimMethod zplEtiquetaOPCCO("TProducao.ZPLEtiquetaOP_CCO", 2, [](SimCall &call) {
    const QString box = call.arg(0).trimmed();
    if (call.db.query(QStringLiteral("SELECT 1 FROM LOTE_ENTRADA WHERE NUMERO_CAIXA = ?1"), {box}).rows.isEmpty())
        throw SimError(QStringLiteral("Caixa %1 não encontrada.").arg(box));
    return resultZpl(composeLabel(call.db, box, call.arg(1)));
});

const SimMethod getPalletEtiquetaZPL("TProducao.GetPalletEtiquetaZPL", 3, [](SimCall &call) {
    const qint64 pallet = call.idArg(0, "número de pallet");
    const qint64 empresa = call.idArg(2, "código de empresa");
    if (call.db.query(QStringLiteral("SELECT 1 FROM EMPRESA WHERE CODIGO_EMPRESA = ?1"), {empresa}).rows.isEmpty())
        throw SimError(QStringLiteral("Empresa %1 não cadastrada.").arg(empresa));
    if (call.db.query(QStringLiteral("SELECT 1 FROM PALLET WHERE ID_PALLET = ?1"), {pallet}).rows.isEmpty())
        throw SimError(QStringLiteral("Pallet %1 não encontrado.").arg(pallet));
    return resultZpl(composeLabel(call.db, QString::number(pallet), call.arg(1)));
});

const SimMethod zplEtiquetaOP("TProducao.ZPLEtiquetaOP", 3, [](SimCall &call) {
    return QJsonArray{composeLabel(call.db, call.arg(0), call.arg(1))};
});

const SimMethod doPrintEtiquetaOP("TProducao.DoPrintEtiquetaOP", 3, [](SimCall &call) {
    const QString printerName = call.arg(2);
    const QString label = composeLabel(call.db, call.arg(0), call.arg(1));
    auto *printer = dynamic_cast<ZplPrinter *>(runningSimDevice(QStringLiteral("printer")));
    if (!printer || printer->name() != printerName)
        throw SimError(QStringLiteral("Impressora \"%1\" não encontrada no servidor.").arg(printerName));
    if (printer->mode() != ZplPrinter::Mode::Accept)
        throw SimError(QStringLiteral("Falha ao imprimir na impressora \"%1\": a impressora não aceitou a conexão.")
                           .arg(printerName));
    // The server's spooler sends the label as a printer at its default code page expects it.
    QByteArray bytes = label.toLatin1();
    if (label.contains(QLatin1String("^CI28")))
        bytes = label.toUtf8();
    printer->store(bytes, QStringLiteral("servidor (DoPrintEtiquetaOP)"));
    return QJsonArray{};
});
} // namespace
