#pragma once

#include <QString>
#include <stdexcept>

// A server-side failure of a method: the HTTP layer answers status 500 with {"error": text},
// the way the application server reports an exception raised inside a method.
class SimError : public std::runtime_error
{
public:
    explicit SimError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) { }
    const QString &text() const { return m_text; }

private:
    QString m_text;
};
