// Fuzzes the dataset codec. The first byte picks the entry point:
//   0: binary storage; a stream that loads must save and load back to the same bytes,
//      and open in an in-memory table;
//   1: a dataset list envelope (JSON text), decoding every dataset it names;
//   2: JSON storage.
// Errors (Exception) are the expected answer to bad input; crashes, hangs, sanitizer
// reports and round-trip mismatches are findings.

#include "platform/data/BinaryStorage.h"
#include "platform/data/DataSetList.h"
#include "platform/data/FDMemTable.h"

#include <QJsonDocument>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArrayView input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    try {
        switch (data[0] % 3) {
        case 0: {
            const DataTable table = BinaryStorage::load(input);
            const QByteArray saved = BinaryStorage::save(table);
            if (BinaryStorage::save(BinaryStorage::load(saved)) != saved)
                std::abort();
            TFDMemTable memTable(QStringLiteral("t"));
            memTable.LoadData(table);
            memTable.Open();
            while (!memTable.Eof()) {
                for (int f = 0; f < memTable.FieldCount(); ++f)
                    (void)memTable.Fields(f).AsString();
                memTable.Next();
            }
            break;
        }
        case 1: {
            const QJsonDocument doc = QJsonDocument::fromJson(input.toByteArray());
            const TFDJSONDataSets list = TFDJSONDataSets::fromJson(doc.object());
            for (int i = 0; i < list.Count(); ++i) {
                try {
                    (void)list.DataSet(i);
                } catch (const Exception &) { }
            }
            break;
        }
        default: (void)JsonStorage::load(input);
        }
    } catch (const Exception &) { }
    return 0;
}
