#include "load_candidate.h"

#include "bench_support.h"
#include "util/percent.h"

namespace exambench {
namespace {

const std::string kDone = "\xCD\xEA\xB3\xC9\xA3\xA1";  // 完成！

// As libcurl makes them: 24 dashes and 16 hex digits (none of it in GBK answer text).
const std::string kBoundary = "------------------------5980ad4cce642c4e";
const std::string kFiller = "\xB4\xF0\xB0\xB8\xCE\xC4\xB1\xBE";  // 答案文本
const std::string kKeep = "*-._";                                // kept by the form
// The filler as a form carries it: encoded once, since every answer is mostly filler.
const std::string& FillerEncoded() {
  static const std::string encoded = exam::PercentEncode(kFiller, kKeep);
  return encoded;
}

std::string AnswerPrefix(int candidate, int question) {
  return "\xB4\xF0\xB0\xB8" + std::to_string(candidate) + "-" + std::to_string(question) + ":";
}

// How many fillers make an answer of at least n bytes after its prefix.
size_t Fillers(size_t prefix, size_t n) {
  return prefix >= n ? 0 : (n - prefix + kFiller.size() - 1) / kFiller.size();
}

// An answer of about n bytes of GBK text ("答案" and digits).
std::string AnswerText(int candidate, int question, size_t n) {
  std::string s = AnswerPrefix(candidate, question);
  size_t fillers = Fillers(s.size(), n);
  s.reserve(s.size() + fillers * kFiller.size());
  for (size_t i = 0; i < fillers; ++i) s += kFiller;
  return s;
}

// AnswerText percent-encoded, built from the encoded filler.
void AppendEncodedAnswer(std::string& out, int candidate, int question, size_t n) {
  std::string prefix = AnswerPrefix(candidate, question);
  out += exam::PercentEncode(prefix, kKeep);
  const std::string& filler = FillerEncoded();
  for (size_t i = Fillers(prefix.size(), n); i > 0; --i) out += filler;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

LoadCandidate::LoadCandidate(const LoadOptions& o, int index, std::string base, bool multipart)
    : m_o(o),
      m_index(index),
      m_base(std::move(base)),
      m_user("bench" + std::to_string(index)),
      m_pw("pw" + std::to_string(index * 7919)),
      m_multipart(multipart),
      m_h(curl_easy_init()) {
  m_headers = curl_slist_append(nullptr, "Expect:");
  curl_easy_setopt(m_h, CURLOPT_HTTPHEADER, m_headers);
  if (multipart)
    m_multipartHeaders =
        curl_slist_append(curl_slist_append(nullptr, "Expect:"),
                          ("Content-Type: multipart/form-data; boundary=" + kBoundary).c_str());
  curl_easy_setopt(m_h, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(m_h, CURLOPT_WRITEDATA, &m_body);
  curl_easy_setopt(m_h, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(m_h, CURLOPT_NOPROXY, "*");
  if (o.perAddress > 0) {
    // 127.1.0.1, 127.1.0.2, ...: every address of 127/8 is this machine.
    int k = index / o.perAddress + 1;
    m_source = "host!127." + std::to_string(1 + k / 65536) + "." + std::to_string(k / 256 % 256) +
               "." + std::to_string(k % 256);
    curl_easy_setopt(m_h, CURLOPT_INTERFACE, m_source.c_str());
  }
}

LoadCandidate::~LoadCandidate() {
  curl_slist_free_all(m_headers);
  curl_slist_free_all(m_multipartHeaders);
  curl_easy_cleanup(m_h);
}

bool LoadCandidate::next(Clock::time_point due) {
  m_due = due;
  m_body.clear();
  if (m_stage == 0) {
    m_post = "user=" + m_user + "&passwd=" + m_pw + "&database=bench";
    curl_easy_setopt(m_h, CURLOPT_URL, (m_base + "/cgi-bin/login?ZEPHRAN6.2").c_str());
    curl_easy_setopt(m_h, CURLOPT_POSTFIELDS, m_post.c_str());
    curl_easy_setopt(m_h, CURLOPT_POSTFIELDSIZE, static_cast<long>(m_post.size()));
  } else if (m_stage == 1) {
    curl_easy_setopt(m_h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(
        m_h, CURLOPT_URL,
        (m_base + "/cgi-bin/loadhtml/bench/exampaper/" + m_user + "/" + m_pw + "/examid:b1")
            .c_str());
  } else if (m_stage == 2) {
    prepareBatch();
  }
  return m_stage < 3;
}

void LoadCandidate::prepareBatch() {
  m_batch.clear();
  size_t bytes = 0;
  while (m_question <= m_o.answers) {
    std::string a = AnswerText(m_index, m_question, m_o.answerBytes);
    bytes += a.size() + 60;
    m_batch.emplace_back(m_question++, std::move(a));
    if (bytes + m_o.answerBytes + 60 > m_o.batchBytes) break;
  }
  m_sent += static_cast<long>(m_batch.size());
  // The candidate's last request: its connection goes with it, as the client's would when
  // it closes, rather than waiting in libcurl's cache for the server to drop it.
  if (m_question > m_o.answers) curl_easy_setopt(m_h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(m_h, CURLOPT_URL, (m_base + "/cgi-bin/input?%B4%F0%BE%ED").c_str());
  if (m_multipart)
    prepareMultipart();
  else
    prepareForm();
}

void LoadCandidate::prepareForm() {
  // Room for the batch at once (GBK text triples when encoded), not by doubling: thousands
  // of these are held while their replies are awaited.
  std::string().swap(m_post);
  m_post.reserve(m_batch.size() * (3 * m_o.answerBytes + 100) + 100);
  for (auto& [n, a] : m_batch) {
    m_post += "c1=" + m_user + "&c3=" + std::to_string(9000 + n) + "&c6=b1&c2=";
    AppendEncodedAnswer(m_post, m_index, n, m_o.answerBytes);
    m_post += "&next_record=true&";
    std::string().swap(a);  // the form carries its own copy
  }
  m_post += "database=bench&uid=" + m_user + "&runid=" + m_pw;
  curl_easy_setopt(m_h, CURLOPT_POSTFIELDS, m_post.c_str());
  curl_easy_setopt(m_h, CURLOPT_POSTFIELDSIZE, static_cast<long>(m_post.size()));
}

// The body libcurl's mime API would make of the same parts, written at once: with ~110 parts a
// batch, the mime objects cost more CPU and memory than everything else the generator does.
void LoadCandidate::prepareMultipart() {
  const std::string& answer1 = m_o.attachment;
  std::string().swap(m_post);
  m_post.reserve(m_batch.size() * (m_o.answerBytes + 600) + answer1.size() + 2500);
  auto part = [&](const std::string& name) {
    m_post += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
  };
  auto text = [&](const std::string& name, const std::string& value) {
    part(name);
    m_post += "\r\n\r\n" + value + "\r\n";
  };
  for (int i = 1; i <= 5; ++i) text("tmp" + std::to_string(i), std::string(237, '*'));
  text("tmp6", std::string(230, '.'));
  text("database", "bench");
  text("uid", m_user);
  text("runid", m_pw);
  text("submit", "submit");
  for (auto& [n, a] : m_batch) {
    text("c1", m_user);
    text("c3", std::to_string(9000 + n));
    text("c6", "b1");
    part("c2");
    m_post +=
        "; filename=\"C:\\TEMP\\ANSWER" + std::to_string(n) + ".TXT\"\r\nContent-Type: bin\r\n\r\n";
    m_post += n == 1 && !answer1.empty() ? answer1 : a;
    m_post += "\r\n";
    std::string().swap(a);
    text("next_record", "true");
  }
  m_post += "--" + kBoundary + "--\r\n";
  curl_easy_setopt(m_h, CURLOPT_HTTPHEADER, m_multipartHeaders);
  curl_easy_setopt(m_h, CURLOPT_POSTFIELDS, m_post.c_str());
  curl_easy_setopt(m_h, CURLOPT_POSTFIELDSIZE, static_cast<long>(m_post.size()));
}

void LoadCandidate::done(CURLcode result, Clock::time_point at) {
  long status = 0;
  double curlSeconds = 0;
  curl_easy_getinfo(m_h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(m_h, CURLINFO_TOTAL_TIME, &curlSeconds);
  bool ok = result == CURLE_OK;
  if (m_stage == 0) ok = ok && m_body.find("LOGIN SUCCESS") != std::string::npos;
  if (m_stage == 1) ok = ok && status == 200 && m_body.size() >= 1000;
  if (m_stage == 2) ok = ok && m_body.find(kDone) != std::string::npos;
  // A request after the first that needed a new connection: the server had closed the last
  // one (libcurl then sends the request again by itself, which may store a batch twice).
  long connects = 0;
  curl_easy_getinfo(m_h, CURLINFO_NUM_CONNECTS, &connects);
  bool reconnected = m_stage > 0 && connects > 0;
  if (reconnected) ++m_reconnects;
  char kind = "lpa"[m_stage];
  m_samples.push_back({kind, Seconds(at - m_due), curlSeconds, Seconds(m_started - m_due), ok,
                       reconnected, static_cast<int>(m_batch.size()), m_due, at});
  if (m_stage == 2 && ok) m_accepted += static_cast<long>(m_batch.size());
  // A failed login or paper ends the candidate's run; each batch goes once, as measured.
  if (!ok && m_stage < 2)
    m_stage = 3;
  else if (m_stage < 2)
    ++m_stage;
  else if (m_question > m_o.answers)
    m_stage = 3;
}

}  // namespace exambench
