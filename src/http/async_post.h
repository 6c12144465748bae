#pragma once
// One multipart/form-data POST at a time that never holds its caller: start() hands it to a
// libcurl multi handle and returns, poll() moves it on without waiting (the caller calls it
// from a timer of its event loop). It has its own connection, apart from the HttpClient's,
// so that it never stands in the way of a request of the window's.
#include <memory>
#include <vector>

#include "http/http_client.h"

namespace exam {

class AsyncPost {
 public:
  enum class State { Idle, Running, Done, Failed };

  AsyncPost();
  ~AsyncPost();
  AsyncPost(const AsyncPost&) = delete;
  AsyncPost& operator=(const AsyncPost&) = delete;

  // Starts the POST; a request still running is dropped first. HttpError when a file part
  // cannot be read or libcurl cannot take the request.
  void start(const Text& url, const std::vector<FormPart>& parts);
  // Does what can be done without waiting; the state afterwards.
  State poll();
  // Drops a running request (its connection goes with it).
  void cancel();
  State state() const;
  bool running() const { return state() == State::Running; }
  // Done: the reply's body; Failed: why.
  const Text& body() const;
  const Text& error() const;

  // The whole request may take no longer than this, connection to last byte.
  int deadlineMs = 30000;
  int connectTimeoutMs = 9000;
  long long maxReplyBytes = 1024 * 1024;
  Text userAgent = "Mozilla/3.0 (compatible; Indy Library)";
  Text accept = "text/html, */*";

  struct Impl;  // public for the callbacks of libcurl only

 private:
  std::unique_ptr<Impl> d;
};

}  // namespace exam
