#include "server/login_page.h"

Text SchemePrefix(const Text& serverText) {
  return SubText(serverText, 1, 4) == "http" ? Text() : Text("http://");
}

Text EscapeForLoginPage(const Text& text) {
  Text out;
  out.reserve(text.size());
  // None of these bytes can be a GBK trail byte (those start at 0x40), so a byte-wise
  // pass never splits a character.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

Text LoginPage(const Text& serverText, const Text& user, const Text& password,
               const Text& database) {
  Text page = "<html><body><form name=f1 id=f1 method=post action=\"";
  page += SchemePrefix(serverText);
  page += EscapeForLoginPage(serverText);
  page += "/cgi-bin/login?ZEPHRAN6.2\"><input name=\"user\" value=\"";
  page += EscapeForLoginPage(user);
  page += "\"><input name=\"passwd\" value=\"";
  page += EscapeForLoginPage(password);
  page += "\"><input name=database value=\"";
  page += EscapeForLoginPage(database);
  page += "\"><input type=submit></form>";
  page += "<script language=javascript>document.f1.submit();</script></body></html>";
  return page;
}
