/*
 * Uses OpenSSL to generate three 2048-bit RSA keys, two self-signed authorities and a server
 * certificate signed by the first authority, then writes them as PEM files. Keys and certificates
 * are held in unique_ptrs with their free functions, so every early return releases them. create()
 * dereferences result and error unconditionally, so both must be non-null. It writes files only
 * after all three certificates have been signed.
 */
#include "tests/common/TestCertificates.h"

#include <QDir>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace {
using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// EVP_RSA_gen gives null on failure, which create() checks for each key.
KeyPtr newKey() { return KeyPtr(EVP_RSA_gen(2048), &EVP_PKEY_free); }

bool addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    // The context names the issuer and subject certificates for the extension being built; no
    // configuration database or request is involved, hence the nulls.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    // Appended at the end (-1); the certificate keeps its own copy, so the built extension is
    // freed here whether or not adding succeeded.
    const bool ok = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

// A certificate for `subjectKey` named `commonName`, signed by issuerKey (self-signed when
// issuer is null).
CertPtr newCertificate(EVP_PKEY *subjectKey, const char *commonName, X509 *issuer, EVP_PKEY *issuerKey, bool authority,
                       long serial)
{
    CertPtr cert(X509_new(), &X509_free);
    // X.509 version numbers count from zero, so 2 means version 3, the version that carries
    // extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from one hour before now until seven days after, so a certificate made just now is
    // already valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), subjectKey);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1, -1,
                               0);
    // A self-signed certificate uses its own subject name as issuer name, and itself as the issuer
    // in the extension context.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509 *issuerCert = issuer ? issuer : cert.get();
    bool ok = authority ? addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE") &&
            addExtension(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign")
                        : addExtension(cert.get(), issuerCert, NID_basic_constraints, "CA:FALSE") &&
            addExtension(cert.get(), issuerCert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
            addExtension(cert.get(), issuerCert, NID_ext_key_usage, "serverAuth");
    // X509_sign returns 0 on failure; either failure gives a null pointer that still carries the
    // right deleter.
    if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0)
        return CertPtr(nullptr, &X509_free);
    return cert;
}

bool writePem(const QString &path, X509 *cert, EVP_PKEY *key)
{
    // encodeName gives the path in the file system's encoding; "wb" replaces any earlier file.
    FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    // With a certificate the certificate is written; otherwise the key is written with no cipher,
    // so it is not encrypted.
    const bool ok = cert ? PEM_write_X509(file, cert) == 1
                         : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // Closed whether or not writing worked; a failed write may leave a partial file behind.
    std::fclose(file);
    return ok;
}
} // namespace

bool TestCertificates::create(const QString &folder, TestCertificates *result, QString *error)
{
    const QDir dir(folder);
    KeyPtr caKey = newKey(), serverKey = newKey(), otherKey = newKey();
    if (!caKey || !serverKey || !otherKey) {
        *error = QStringLiteral("falha ao gerar chaves RSA");
        return false;
    }
    CertPtr ca = newCertificate(caKey.get(), "Planta Teste CA", nullptr, caKey.get(), true, 1);
    // The second authority and the server certificate are attempted only after the first authority
    // was made; the null holders keep the deleter type uniform.
    CertPtr other = ca ? newCertificate(otherKey.get(), "Outra CA", nullptr, otherKey.get(), true, 2)
                       : CertPtr(nullptr, &X509_free);
    // Serials 1, 2 and 3 keep the three certificates distinct.
    CertPtr server = ca ? newCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), false, 3)
                        : CertPtr(nullptr, &X509_free);
    if (!ca || !other || !server) {
        *error = QStringLiteral("falha ao assinar certificados");
        return false;
    }
    // The paths are set before writing, so after a write failure result still names files that may
    // be missing or partial.
    result->caFile = dir.filePath(QStringLiteral("ca.pem"));
    result->otherCaFile = dir.filePath(QStringLiteral("other-ca.pem"));
    result->certFile = dir.filePath(QStringLiteral("server.pem"));
    result->keyFile = dir.filePath(QStringLiteral("server-key.pem"));
    if (!writePem(result->caFile, ca.get(), nullptr) || !writePem(result->otherCaFile, other.get(), nullptr) ||
        !writePem(result->certFile, server.get(), nullptr) || !writePem(result->keyFile, nullptr, serverKey.get())) {
        *error = QStringLiteral("falha ao gravar os arquivos PEM em %1").arg(folder);
        return false;
    }
    return true;
}
