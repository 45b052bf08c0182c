/*
 * Stands in for the system printer service in tests: names and default come back as constructed,
 * and each raw print either throws for refusingPrinter or is appended as a Job to the test's list.
 */
#pragma once

#include "platform/data/Exceptions.h"
#include "printing/SystemPrinters.h"

#include <QList>

// System printers of a test: a fixed list and default, jobs recorded instead of spooled.
class FakeSystemPrinters : public SystemPrinters
{
public:
    struct Job
    {
        QString printer;
        QByteArray data;
    };

    FakeSystemPrinters(QStringList printers, QString defaultPrinter, QList<Job> *jobs)
        : m_printers(std::move(printers)), m_default(std::move(defaultPrinter)), m_jobs(jobs)
    { }

    QStringList names() const override { return m_printers; }
    QString defaultName() const override { return m_default; }
    void printRaw(const QString &printer, const QByteArray &data, const QString &) override
    {
        if (printer == refusingPrinter)
            throw Exception(QStringLiteral("A impressora \"%1\" recusou a etiqueta").arg(printer));
        m_jobs->append({printer, data});
    }

    QString refusingPrinter;

private:
    QStringList m_printers;
    QString m_default;
    // Not owned: the list must still exist whenever a job is printed.
    QList<Job> *m_jobs;
};
