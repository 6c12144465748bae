#pragma once
// Certificates of https:// pages that the engine would not take by itself (a self-signed
// one, another authority's): the window's trust decides, for every view of the process.
#include <functional>
#include <string>
#include <vector>

class QWebEngineCertificateError;

namespace exam {

// Whether the chain (DER, the server's own certificate first) shown for host is taken; why
// says what failed.
using CertificateJudge = std::function<bool(
    const std::string& host, const std::vector<std::string>& derChain, std::string& why)>;

// Empty: every such certificate is refused, as the engine would refuse it.
void SetCertificateJudge(CertificateJudge judge);

// Accepts the certificate when the judge takes it, refuses it otherwise; true when taken.
bool JudgeCertificate(QWebEngineCertificateError& error, std::string& why);

}  // namespace exam
