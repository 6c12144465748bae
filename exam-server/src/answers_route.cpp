// POST /cgi-bin/input: a batch of answer records, stored whole or refused whole.
#include "exam_routes.h"
#include "pages.h"
#include "records.h"
#include "room.h"

namespace examserver {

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
  try {
    submission = m_store.storeBatch(cand.database, cand.user, r.multipart ? "multipart" : "form",
                                    batch.records, static_cast<int64_t>(r.bodyBytes), endsHandIn);
  } catch (const std::exception& e) {
    m_log.line(std::string("answers not stored: ") + e.what());
    return {503, MessagePage("服务器忙", "答卷未能保存，请稍候重试。")};
  }
  size_t stored = batch.records.size();
  m_log.line("answers stored database=" + cand.database + " user=" + cand.user +
             " records=" + std::to_string(stored) + " submission=" + std::to_string(submission));
  return {200, MessagePage("提交完成", "完成！已保存 " + std::to_string(stored) + " 道题的答卷。")};
}

}  // namespace examserver
