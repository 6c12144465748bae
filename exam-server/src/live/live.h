#pragma once
// The invigilator's live page under /invigilator/: a login form for the invigilator's password
// (set on the server with 'exam-server invigilator-password'), a session cookie, the room's
// state as JSON for the page's own refresh, and the reopen and mark-handed-in actions.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "records.h"
#include "room.h"
#include "room_notices.h"
#include "routes/login_throttle.h"
#include "store/store.h"

namespace examserver {

struct LiveReply {
  unsigned status = 200;
  std::string body;
  std::string contentType = "text/html; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
};

class Invigilator {
 public:
  static constexpr const char* kCookie = "exam_invigilator";
  static constexpr const char* kPrefix = "/invigilator";
  static bool owns(const std::string& rawPath);

  Invigilator(Store& store, Room& room) : m_store(store), m_room(room) {}

  LiveReply handle(const std::string& method, const std::string& rawPath,
                   const std::vector<FormField>& fields, const std::string& cookie,
                   const std::string& peer);

  // The room's state as the page reads it (UTF-8 JSON).
  std::string stateJson(const std::string& csrf);
  // Where the page's warnings (guessed accounts, disks) come from, as JSON.
  void setAlerts(std::function<std::string()> alerts) { m_alerts = std::move(alerts); }

 private:
  struct Session {
    std::chrono::steady_clock::time_point expires;
    std::string csrf;
  };
  // The session's CSRF token when the cookie names a live session; empty otherwise.
  std::string sessionCsrf(const std::string& cookie);
  LiveReply login(const std::vector<FormField>& fields, const std::string& peer);
  LiveReply action(const std::string& what, const std::vector<FormField>& fields,
                   const std::string& csrf);
  // live_actions.cpp: extend, message, lock, unlock (session and token checked before).
  LiveReply roomAction(const std::string& what, const std::vector<FormField>& fields);
  // live_sessions.cpp: sessions in the data file, so that they outlive a restart.
  void keepSession(const std::string& token, const std::string& csrf, std::chrono::seconds life);
  // The stored session's CSRF token and the time it has left; empty when none.
  std::string storedSession(const std::string& token, std::chrono::seconds* left);
  void forgetSession(const std::string& token);

  Store& m_store;
  Room& m_room;
  PaperEnds m_paperEnds{m_store};
  std::function<std::string()> m_alerts;
  std::mutex m_mutex;
  std::map<std::string, Session> m_sessions;
  // Wrong live-page passwords slow down the address they come from (never a lock: a candidate
  // guessing must not lock the invigilator out).
  LoginThrottle m_guesses{guessOptions()};
  static ThrottleOptions guessOptions();
};

}  // namespace examserver
