#include "server/paper_download.h"

#include <cctype>

namespace exam {

Text NormaliseServer(const Text& serverText) {
  Text s = serverText;
  // A scheme typed is kept: "https://" must not become "http://https://".
  if (SubText(s, 1, 5) != "http:" && SubText(s, 1, 6) != "https:") s = "http://" + s;
  if (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

namespace {

// "%", "#" and "?" in a typed piece would start an escape, a fragment or a query, and
// the server would get another text (or none); blanks and GBK bytes the request escapes.
Text PathPiece(const Text& piece) {
  Text out;
  for (const char c : piece) {
    switch (c) {
      case '%':
        out += "%25";
        break;
      case '#':
        out += "%23";
        break;
      case '?':
        out += "%3F";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

Text CandidateInfoUrl(const Text& serverText, const Text& database, const Text& user,
                      const Text& password) {
  return serverText + "/cgi-bin/loadhtml/" + PathPiece(database) + "/userMsg/" + PathPiece(user) +
         "/" + PathPiece(password);
}

Text PaperBaseUrl(const Text& server, const Text& database, const Text& user,
                  const Text& password) {
  return server + "/cgi-bin/loadhtml/" + PathPiece(database) + "/exampaper/" + PathPiece(user) +
         "/" + PathPiece(password);
}

Text PaperUrl(const Text& baseUrl, const Text& dept) {
  return baseUrl + "/examid:" + PathPiece(dept);
}

}  // namespace exam
