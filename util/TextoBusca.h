#pragma once

#include <QString>

// Search keys as an operator types them with gloves or on a keyboard without accents:
// "miu" finds "PRÉ PESAGEM MIÚDOS". The key of a text is the text without its accents
// (decomposed, combining marks dropped), case-folded.
namespace TextoBusca {
QString Chave(const QString &text);
// True when `text` contains `typed`, without regard to case or accents.
bool Contem(const QString &text, const QString &typed);
}
