#pragma once
// What the server serves, by path: the candidates' login, candidate page, paper and answer
// input, the invigilator's pages, and the static files the papers reference.
#include <filesystem>
#include <optional>
#include <string>

#include "live/live.h"
#include "room.h"
#include "room_notices.h"
#include "routes/account_gate.h"
#include "store/store.h"
#include "transport/disk_watch.h"
#include "transport/http_transport.h"
#include "transport/request_log.h"

namespace examserver {

class ExamRoutes : public HttpHandler {
 public:
  ExamRoutes(Store& store, std::filesystem::path staticDir, const ThrottleOptions& throttle,
             RequestLog& log);

  const char* cookieName() const override { return Invigilator::kCookie; }
  bool takesBody(const std::string& rawUrl) const override;
  bool isShortField(const std::string& name) const override;
  bool isHeadField(const std::string& name) const override;
  // The account fields of a multipart answer post come before its records and are checked
  // there, so that a body for no one is refused before it costs anything.
  std::optional<HttpReply> headRead(HttpRequest& request) override;
  HttpReply refusal(BodyRefusal why, uint64_t limit) override;
  HttpReply route(HttpRequest& request) override;
  // The disks the live page reports on.
  void setDiskWatch(DiskWatch* disk) { m_disk = disk; }

 private:
  HttpReply dispatch(HttpRequest& request);
  // login_route.cpp
  HttpReply login(HttpRequest& request);
  HttpReply loginRefusal(const AccountCheck& check, const std::string& userWire,
                         const std::string& databaseWire, const std::string& address);
  // paper_route.cpp: /cgi-bin/loadhtml/, the candidate page and the paper.
  HttpReply loadHtml(const std::string& rawPath, const std::string& address);
  HttpReply paper(const Candidate& candidate, const std::string& departmentWire);
  // answers_route.cpp
  HttpReply input(HttpRequest& request);
  HttpReply answerRefusal(unsigned status, const std::string& why);
  std::optional<HttpReply> accountRefusal(const AccountCheck& check);

  Store& m_store;
  Room m_room;
  Invigilator m_invigilator;
  AccountGate m_accounts;
  PaperEnds m_paperEnds{m_store};
  DiskWatch* m_disk = nullptr;
  const std::filesystem::path m_staticDir;  // empty: no static files
  RequestLog& m_log;
};

// The paths of the candidates' client.
constexpr const char* kLoginPath = "/cgi-bin/login";
constexpr const char* kLoadHtmlPrefix = "/cgi-bin/loadhtml/";
constexpr const char* kInputPath = "/cgi-bin/input";

}  // namespace examserver
