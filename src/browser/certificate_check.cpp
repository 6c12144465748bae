#include "browser/certificate_check.h"

#include <QSslCertificate>
#include <QWebEngineCertificateError>
#include <utility>

namespace exam {

namespace {

CertificateJudge& Judge() {
  static CertificateJudge judge;
  return judge;
}

}  // namespace

void SetCertificateJudge(CertificateJudge judge) { Judge() = std::move(judge); }

bool JudgeCertificate(QWebEngineCertificateError& error, std::string& why) {
  std::vector<std::string> der;
  for (const QSslCertificate& c : error.certificateChain()) der.push_back(c.toDer().toStdString());
  const CertificateJudge& judge = Judge();
  if (!judge) {
    why = error.description().toStdString();
  } else if (!error.isOverridable()) {
    why = "not overridable: " + error.description().toStdString();
  } else if (judge(error.url().host().toStdString(), der, why)) {
    error.acceptCertificate();
    return true;
  }
  error.rejectCertificate();
  return false;
}

}  // namespace exam
