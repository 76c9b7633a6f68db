/*
 * Extends Qt's process-wide default TLS configuration with the certificates of a PEM file, and
 * leaves that default untouched when the file yields none.
 */
#include "services/backend/backend_authority.h"

#include <QDebug>
#include <QSslCertificate>
#include <QSslConfiguration>

bool trustBackendAuthority(const QString& caFile) {
  const QList<QSslCertificate> certificates =
      QSslCertificate::fromPath(caFile, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
  if (certificates.isEmpty()) {
    qWarning().noquote() << "The cloud's authority file holds no certificate:" << caFile;
    return false;
  }
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  QList<QSslCertificate> trusted = configuration.caCertificates();
  // Starting from the list already configured keeps those authorities, and skipping duplicates
  // lets a repeated call leave it unchanged.
  for (const QSslCertificate& certificate : certificates) {
    if (!trusted.contains(certificate)) trusted.append(certificate);
  }
  configuration.setCaCertificates(trusted);
  QSslConfiguration::setDefaultConfiguration(configuration);
  return true;
}
