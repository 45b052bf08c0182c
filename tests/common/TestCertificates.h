#pragma once

#include <QString>

// A throw-away certificate authority and a server certificate it signed (for 127.0.0.1 and
// localhost), written as PEM files into a folder, for HTTPS tests. Made fresh for each run,
// so no private key lives in the repository.
struct TestCertificates
{
    QString caFile; // the authority's certificate (what a client trusts)
    QString certFile; // the server's certificate
    QString keyFile; // the server's private key
    QString otherCaFile; // an unrelated authority (a client trusting only it must refuse)

    // Returns false with *error set when OpenSSL fails.
    static bool create(const QString &folder, TestCertificates *result, QString *error);
};
