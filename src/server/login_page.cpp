#include "server/login_page.h"

namespace exam {

Text SchemePrefix(const Text& serverText) {
  return SubText(serverText, 1, 4) == "http" ? Text() : Text("http://");
}

Text LoginPage(const Text& serverText, const Text& user, const Text& password,
               const Text& database) {
  Text page = "<html><body><form name=f1 id=f1 method=post action=\"";
  page += SchemePrefix(serverText);
  page += HtmlEscape(serverText);
  page += "/cgi-bin/login?ZEPHRAN6.2\"><input name=\"user\" value=\"";
  page += HtmlEscape(user);
  page += "\"><input name=\"passwd\" value=\"";
  page += HtmlEscape(password);
  page += "\"><input name=database value=\"";
  page += HtmlEscape(database);
  page += "\"><input type=submit></form>";
  page += "<script language=javascript>document.f1.submit();</script></body></html>";
  return page;
}

}  // namespace exam
