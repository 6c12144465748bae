#include "records.h"

#include <cctype>

namespace examserver {

const char* KindName(AnswerRecord::Kind kind) {
  switch (kind) {
    case AnswerRecord::Kind::Text:
      return "text";
    case AnswerRecord::Kind::Path:
      return "path";
    case AnswerRecord::Kind::File:
      return "file";
    case AnswerRecord::Kind::None:
      break;
  }
  return "none";
}

std::optional<std::string> BuildBatch(std::vector<FormField>&& fields, AnswerBatch& batch) {
  auto account = [](const FormField& f, std::string& slot, bool& seen,
                    const char* what) -> std::optional<std::string> {
    if (seen && slot != f.value) return std::string("字段 ") + what + " 出现多次且取值不同";
    slot = f.value;
    seen = true;
    return std::nullopt;
  };
  AnswerRecord* current = nullptr;
  for (FormField& f : fields) {
    const std::string& n = f.name;
    if (n == "database") {
      if (auto e = account(f, batch.database, batch.hasDatabase, "database")) return e;
    } else if (n == "uid") {
      if (auto e = account(f, batch.uid, batch.hasUid, "uid")) return e;
    } else if (n == "runid") {
      if (auto e = account(f, batch.runid, batch.hasRunid, "runid")) return e;
    } else if (n == "c1") {
      batch.records.emplace_back();
      current = &batch.records.back();
      current->c1 = f.value;
    } else if (n == "c3" || n == "c6" || n == "c2" || n == "c2/txt" || n == "next_record") {
      if (!current) return "答卷记录缺少开头的 c1 字段";
      if (n == "c3") {
        current->c3 = f.value;
      } else if (n == "c6") {
        current->c6 = f.value;
      } else if (n == "next_record") {
        current->closed = true;
      } else if (current->kind != AnswerRecord::Kind::None) {
        return "一条答卷记录含有多个答案字段";
      } else if (n == "c2/txt") {
        current->kind = AnswerRecord::Kind::Path;
        current->answer = std::move(f.value);
        current->spool = std::move(f.spool);
      } else if (f.fileName) {
        current->kind = AnswerRecord::Kind::File;
        current->answer = std::move(f.value);
        current->fileName = *f.fileName;
        current->spool = std::move(f.spool);
      } else {
        current->kind = AnswerRecord::Kind::Text;
        current->answer = std::move(f.value);
        current->spool = std::move(f.spool);
      }
    }
    // tmp1..tmp6, submit and unknown fields carry nothing to store.
  }
  return std::nullopt;
}

bool IsClientAnswerPath(const std::string& text) {
  std::string t = text;
  while (!t.empty() && (t.back() == '\r' || t.back() == '\n' || t.back() == ' ')) t.pop_back();
  if (t.size() < 8 || t.size() > 260 || t.find_first_of("\r\n") != std::string::npos) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  bool drive = letter(t[0]) && t[1] == ':' && (t[2] == '\\' || t[2] == '/');
  bool share = t[0] == '\\' && t[1] == '\\';
  if (!drive && !share) return false;
  std::string ext = t.substr(t.size() - 5);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".itxt";
}

std::optional<std::string> CheckAnswers(const AnswerBatch& batch) {
  for (size_t i = 0; i < batch.records.size(); ++i) {
    const AnswerRecord& r = batch.records[i];
    std::string which = "第 " + std::to_string(i + 1) + " 条答卷记录";
    if (r.kind == AnswerRecord::Kind::None) return which + "没有答案字段";
    if (r.kind == AnswerRecord::Kind::Path && IsClientAnswerPath(r.answer))
      return which + "的答案是考生机器上的文件路径，不是答案内容";
  }
  return std::nullopt;
}

}  // namespace examserver
