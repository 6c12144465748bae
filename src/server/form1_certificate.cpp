// The server's certificate: exam.ini's trust for the HTTP client and the views, and a refusal
// in the hidden view, which stops the request it carried before anything was sent.
#include "app/exam_log.h"
#include "app/form1.h"
#include "browser/certificate_check.h"
#include "qtkit/qtext.h"
#include "server/certificate_refused.h"

namespace exam {

void TForm1::useServerTrust(const ServerTrust& trust) {
  IdHTTP1.trust = trust;
  // The views' engine takes what the system's authorities vouch for by itself; the rest is
  // decided here, by the same rule as the HTTP client's.
  SetCertificateJudge([trust](const std::string& host, const std::vector<std::string>& chain,
                              std::string& why) { return TrustsChain(trust, chain, host, why); });
}

void TForm1::wbhttpCertificateRefused(const Text& url) {
  qCWarning(lcExamLogin).noquote()
      << "the server's certificate was refused for" << QStringFromGbk(url) << "; nothing was sent";
  if (!ExamRunning)
    LoginFailure = CertificateRefusedText();  // the login wait gives it to the login screen
  else
    PanelWait->setCaption(CertificateRefusedText());
  // The request is over: its wait need not run out.
  if (Shown(PanelWait)) PanelWait->hide();
  wakeWaits();
}

}  // namespace exam
