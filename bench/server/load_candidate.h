#pragma once
// One candidate of the load generator as a state machine on a libcurl easy handle of its own
// (one keep-alive connection to its front end): log in, fetch the paper, hand in the answers
// in batches of about 12960 bytes, as the client does: url-encoded forms (the hidden view) or
// multipart with each answer a file part. The event loop (load_drive) hands each request to a
// multi handle and calls done() when its reply is in.
#include <curl/curl.h>

#include <chrono>
#include <string>
#include <vector>

namespace exambench {

using Clock = std::chrono::steady_clock;

struct LoadOptions {
  int answers = 200;
  size_t batchBytes = 12960;
  size_t answerBytes = 600;
  std::string attachment;  // non-empty: each multipart candidate's first answer is this file
  // Candidates that share one source address (a room behind one address); 0: all on 127.0.0.1.
  int perAddress = 40;
  int multis = 64;  // libcurl multi handles per generator thread
  // The generator threads' nice value: on a machine shared with the servers (and builds), a
  // generator waiting for a core would count its own wait as the server's latency.
  int nice = -10;
};

struct LoadSample {
  char kind;           // 'l' login, 'p' paper, 'a' answers
  double seconds;      // from when it was due to its reply being read
  double curlSeconds;  // what libcurl measured on the connection
  double startLag;     // from when it was due to when it was handed to libcurl
  bool ok;
  // It needed a new connection after the first request: libcurl's own clock (curlSeconds) then
  // covers only its last try.
  bool reconnected;
  int records;  // answers in a batch
  Clock::time_point due, end;
};

class LoadCandidate {
 public:
  LoadCandidate(const LoadOptions& o, int index, std::string base, bool multipart);
  ~LoadCandidate();
  LoadCandidate(const LoadCandidate&) = delete;
  LoadCandidate& operator=(const LoadCandidate&) = delete;

  // Sets the handle up for the next request, due at `due`; false when there is none left.
  bool next(Clock::time_point due);
  CURL* handle() const { return m_h; }
  void handedOver(Clock::time_point at) { m_started = at; }
  // The reply (or failure) of the request in flight is in.
  void done(CURLcode result, Clock::time_point at);
  std::vector<LoadSample>& samples() { return m_samples; }
  long answersSent() const { return m_sent; }
  long answersAccepted() const { return m_accepted; }
  long reconnects() const { return m_reconnects; }

 private:
  void prepareBatch();
  void prepareForm();
  void prepareMultipart();

  const LoadOptions& m_o;
  int m_index;
  std::string m_base, m_user, m_pw, m_source;
  bool m_multipart;
  CURL* m_h;
  curl_slist* m_headers = nullptr;
  curl_slist* m_multipartHeaders = nullptr;  // the batches' Content-Type with its boundary
  std::string m_post, m_body;
  int m_stage = 0;  // 0 login, 1 paper, 2 answers, 3 done
  int m_question = 1;
  std::vector<std::pair<int, std::string>> m_batch;
  Clock::time_point m_due, m_started;
  std::vector<LoadSample> m_samples;
  long m_sent = 0, m_accepted = 0, m_reconnects = 0;
};

}  // namespace exambench
