// The server's certificate: exam.ini's trust for the HTTP client and the views, and a refusal
// in the hidden view, which stops the request it carried before anything was sent.
#include "app/exam_log.h"
#include "app/form1.h"
#include "browser/certificate_check.h"
#include "qtkit/qtext.h"
#include "server/certificate_refused.h"
#include "server/paper_download.h"

namespace exam {

void TForm1::useServerTrust(const ServerTrust& trust) {
  IdHTTP1.trust = trust;
  // The views' engine takes what the system's authorities vouch for by itself; the rest is
  // decided here, by the same rule as the HTTP client's.
  SetCertificateJudge([trust](const std::string& host, const std::vector<std::string>& chain,
                              std::string& why) { return TrustsChain(trust, chain, host, why); });
}

bool TForm1::serverCertificateRefused(const Text& server) {
  // The views take what the system's authorities vouch for without asking; with a trust of
  // exam.ini the server must show its certificate before the login form goes out.
  const Text address = NormaliseServer(server);
  if (!IdHTTP1.trust.custom()) return false;
  // A room that names its certificate is an encrypted one: a plain address (mistyped, or
  // typed over) would send the password in the clear.
  if (AsciiLower(SubText(address, 1, 8)) != "https://") {
    qCWarning(lcExamLogin).noquote()
        << "login stopped: exam.ini names the server's certificate,"
        << "the address" << QStringFromGbk(address) << "is not https://";
    return true;
  }
  try {
    IdHTTP1.checkCertificate(address + "/");
  } catch (const CertificateError& e) {
    qCWarning(lcExamLogin).noquote() << "login stopped:" << QStringFromGbk(e.what());
    return true;
  } catch (const HttpError&) {
    // Unreachable: the login's own wait says so.
  }
  return false;
}

void TForm1::wbhttpCertificateRefused(const Text& url) {
  qCWarning(lcExamLogin).noquote()
      << "the server's certificate was refused for" << QStringFromGbk(url) << "; nothing was sent";
  if (!session().ExamRunning)
    LoginFailure = CertificateRefusedText();  // the login wait gives it to the login screen
  else
    PanelWait->setCaption(CertificateRefusedText());
  // The request is over: its wait need not run out.
  request().end();
  if (Shown(PanelWait)) PanelWait->hide();
  wakeWaits();
}

}  // namespace exam
