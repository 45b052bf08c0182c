/*
 * Matches typed search text against a text by comparing keys built the same way for both.
 */
#include "util/TextoBusca.h"

QString TextoBusca::Chave(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString key;
    key.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        // Decomposition splits "É" into "E" plus a combining mark, which this check drops.
        if (c.category() != QChar::Mark_NonSpacing)
            key.append(c);
    }
    return key.toCaseFolded();
}

bool TextoBusca::Contem(const QString &text, const QString &typed) { return Chave(text).contains(Chave(typed)); }
