// POST /cgi-bin/input: a batch of answer records, stored whole or refused whole.
#include "gbk.h"
#include "records.h"
#include "room.h"
#include "routes/exam_routes.h"
#include "routes/pages.h"
#include "store/hand_in_seal.h"
#include "util/stored_digest.h"

namespace examserver {

namespace {

// "完成！" with what the server kept: the digest of the batch as stored, and for the batch that
// ends the hand-in its receipt, readable and in a comment a client finds without reading HTML.
std::string AcceptedPage(size_t stored, const BatchSeal& seal) {
  std::string page =
      MessagePage("提交完成", "完成！已保存 " + std::to_string(stored) + " 道题的答卷。");
  std::string marks = exam::StoredMarker(seal.digest);
  if (!seal.receipt.empty())
    marks += GbkFromUtf8Lossy("<p>回执：" + seal.receipt + "（服务器共保存 " +
                              std::to_string(seal.answers) + " 道题的答卷）</p>") +
             exam::ReceiptMarker(seal.receipt, seal.answers);
  return page.insert(page.rfind("</body>"), marks);
}

}  // namespace

HttpReply ExamRoutes::answerRefusal(unsigned status, const std::string& why) {
  m_log.line("answers refused: " + why);
  return HttpReply{status, MessagePage("提交被拒绝", "答卷未保存：" + why)};
}

std::optional<HttpReply> ExamRoutes::accountRefusal(const AccountCheck& check) {
  switch (check.result) {
    case AccountCheck::Ok:
      return std::nullopt;
    case AccountCheck::UnknownDatabase:
      return answerRefusal(200, "数据库不存在");
    case AccountCheck::UnknownUser:
      return answerRefusal(200, "考生号不存在");
    case AccountCheck::WrongPassword:
      return answerRefusal(200, "密码错误");
    case AccountCheck::Wait:
      return answerRefusal(
          200, "密码错误次数过多，请 " + std::to_string(check.waitSeconds) + " 秒后再试");
    case AccountCheck::Locked:
      return answerRefusal(200, "考生号已被监考老师锁定，请举手示意监考老师");
  }
  return std::nullopt;
}

HttpReply ExamRoutes::input(HttpRequest& r) {
  AnswerBatch batch;
  bool endsHandIn = EndsHandIn(r.fields);
  if (auto err = BuildBatch(std::move(r.fields), batch)) return answerRefusal(400, *err);
  if (!batch.hasDatabase || !batch.hasUid || !batch.hasRunid)
    return answerRefusal(400, "缺少 database、uid 或 runid 字段");
  // A multipart body had its account checked before the records.
  auto* early = std::any_cast<AccountCheck>(&r.handlerState);
  AccountCheck check =
      early ? std::move(*early) : m_accounts.check(batch.database, batch.uid, batch.runid, r.peer);
  if (auto refused = accountRefusal(check)) return *refused;
  const Candidate& cand = *check.candidate;
  if (batch.records.empty()) return answerRefusal(400, "没有答卷记录");
  for (const AnswerRecord& rec : batch.records)
    if (rec.c1 != batch.uid) return answerRefusal(200, "答卷记录的考生号与提交者不符");
  // "完成！" promises that every record was kept: one without its answer refuses them all.
  if (auto err = CheckAnswers(batch)) return answerRefusal(200, *err);
  int64_t submission = 0;
  BatchSeal seal;
  try {
    seal.digest = BatchDigest(batch.records);
    submission =
        m_store.storeBatch(cand.database, cand.user, r.multipart ? "multipart" : "form",
                           batch.records, static_cast<int64_t>(r.bodyBytes), endsHandIn, seal);
  } catch (const std::exception& e) {
    m_log.line(std::string("answers not stored: ") + e.what());
    return {503, MessagePage("服务器忙", "答卷未能保存，请稍候重试。")};
  }
  size_t stored = batch.records.size();
  std::string who = "database=" + cand.database + " user=" + cand.user;
  if (seal.outcome == BatchSeal::Outcome::Refused) {
    m_log.line("answers refused (handed in " + seal.handedInAt + ") " + who + " address=" + r.peer);
    return {200, MessagePage("提交被拒绝", AfterHandInMessage(seal.handedInAt))};
  }
  if (seal.outcome == BatchSeal::Outcome::Unchanged) {
    // Not an "answers stored" line: the batch that holds these answers was logged before.
    m_log.line((seal.handedInAt.empty() ? "answers repeated, already stored "
                                        : "answers unchanged after hand-in ") +
               who + " records=" + std::to_string(stored) + " digest=" + seal.digest +
               (seal.receipt.empty() ? "" : " receipt=" + seal.receipt));
  } else {
    m_log.line("answers stored " + who + " records=" + std::to_string(stored) +
               " submission=" + std::to_string(submission) + " digest=" + seal.digest +
               (seal.receipt.empty() ? "" : " receipt=" + seal.receipt));
  }
  // Extra time and messages ride back on the reply (nothing when there are none).
  return {200, AcceptedPage(stored, seal) + CandidateNotices(m_store, m_paperEnds, cand)};
}

}  // namespace examserver
