#pragma once
// The HTML pages the server answers with, as GBK bytes.
#include <string>

namespace examserver {

// Head kept to one meta tag so that the banner stays within the first 200 bytes of the
// document's serialised markup.
std::string LoginSuccessPage(const std::string& nameGbk, const std::string& passwordGbk,
                             const std::string& deptGbk, const std::string& loginTime);
// title and message are UTF-8; the page is GBK.
std::string MessagePage(const std::string& title, const std::string& message);
std::string CandidatePage(const std::string& userGbk, const std::string& nameUtf8,
                          const std::string& deptUtf8, const std::string& databaseUtf8,
                          bool paperReady);
std::string LoginTimeNow();  // YYYYMMDDHHMMSS, local time

}  // namespace examserver
