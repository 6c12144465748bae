// The upload transports: a batch through the hidden view or as a multipart POST, with a
// second try.
#include <QElapsedTimer>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/form1.h"
#include "request/results.h"
#include "submit/form_page.h"
#include "submit/multipart.h"
#include "submit/records.h"
#include "submit/sent_digest.h"
#include "submit/submit_log.h"
#include "submit/texts.h"
#include "util/gbk.h"
#include "util/stored_digest.h"
#include "util/textfile.h"

namespace exam {

namespace {

Account AccountOf(const TForm1& form) {
  return Account{EditText(form.EditDB), EditText(form.EditLogname), EditText(form.EditPwd)};
}

}  // namespace

namespace {

QString Q(const Text& gbk) { return QString::fromStdString(Utf8FromGbk(gbk)); }

// The attachments' bytes of a batch, as its post will carry them.
unsigned long long AttachmentBytes(const Text& batch) {
  unsigned long long total = 0;
  static const Text key = "c2/file=";
  for (size_t p = batch.find(key); p != Text::npos; p = batch.find(key, p + 1)) {
    const size_t start = p + key.size();
    const size_t end = batch.find(";;", start);
    std::error_code ec;
    const auto size = std::filesystem::file_size(
        NativePath(batch.substr(start, end == Text::npos ? Text::npos : end - start)), ec);
    if (!ec) total += size;
  }
  return total;
}

// Hides the wait panel when the scope is left, and lets the window's waits look again.
struct WaitPanelGoes {
  TForm1& form;
  ~WaitPanelGoes() {
    if (Shown(form.PanelWait)) form.PanelWait->hide();
    form.wakeWaits();
  }
};

}  // namespace

bool TForm1::submitanswers(Text batch) {
  batch = ClosedBatch(batch);
  QElapsedTimer time;
  time.start();
  int records = 0;
  for (size_t p = batch.find("c1="); p != Text::npos; p = batch.find(";;c1=", p + 1)) ++records;
  try {
    const bool viaHttp = TextPos("/file=", batch) > 0;
    qCInfo(lcSubmit).nospace() << "batch of " << records << " records, " << batch.size()
                               << " bytes of records, " << (viaHttp ? AttachmentBytes(batch) : 0)
                               << " bytes of attachments, via "
                               << (viaHttp ? "HTTP" : "the hidden view");
    auto attempt = [&](Text& result) {
      const Text url = EditText(EditServerIP) + submit_texts::InputQuery();
      if (viaHttp) {
        inputpost(url, batch, result);
      } else {
        wbipost(url, batch, result);
      }
    };
    Text result;
    attempt(result);
    if (result != "ok") {
      qCWarning(lcSubmit).nospace()
          << "batch refused after " << time.elapsed() << " ms: " << Q(result.substr(0, 300));
      pause(RetryPauseMs);
      processMessages();
      PanelWait->setCaption(submit_texts::Retrying());
      attempt(result);
      if (result != "ok") {
        qCWarning(lcSubmit).nospace() << "batch refused again after " << time.elapsed()
                                      << " ms: " << Q(result.substr(0, 300));
        PanelWait->setCaption(submit_texts::ServerBusy() + "\r\n" + result + "\r\n");
        AllowClose = false;
        return false;
      }
    }
    qCInfo(lcSubmit).nospace() << "batch accepted in " << time.elapsed() << " ms";
    pause(BatchPauseMs);
    processMessages();
    return true;
  } catch (const std::exception& e) {
    // Anything outside the request itself (an unreadable file, an unreachable view).
    qCWarning(lcSubmit).nospace() << "batch not sent: " << Q(e.what());
    return false;
  } catch (...) {
    qCWarning(lcSubmit) << "batch not sent";
    return false;
  }
}

void TForm1::wbipost(const Text& url, const Text& batch, Text& result) {
  PanelWait->show();
  CenterPanel(PanelWait);
  const Text target = HiddenPostTarget(url);
  // The previous batch's acceptance gives way to the words of this one's post.
  if (SubText(PanelWait->caption(), 1, 2) == "ok") PanelWait->setCaption(submit_texts::Posting());
  InputReplyCame = false;
  PostTrace& trace = request().trace();
  trace.start();
  // The digest is over the very texts the page carries, in the form the post keeps them.
  std::map<Text, Text> texts;
  const auto loadText = [this, &texts](const Text& path) {
    auto it = texts.find(path);
    if (it != texts.end()) return it->second;
    const auto ahead = m_handIn.AheadTexts.find(path);
    return texts[path] = ahead != m_handIn.AheadTexts.end() ? ahead->second
                                                            : PostableText(LoadTextFile(path));
  };
  const Account account = AccountOf(*this);
  const Text page =
      !m_handIn.AheadPage.empty() && m_handIn.AheadPageFor == FormPageInputs(target, batch, account)
          ? m_handIn.AheadPage
          : AnswerFormPage(target, batch, account, loadText);
  trace.mark("form page");
  RequestResult reply;
  {
    // The panel goes once the wait is over, even when the view's reply cannot be read.
    WaitPanelGoes goes{*this};
    reply = request().answers(
        page, [&] { return SentDigest(batch, loadText); }, replyWaiting(), target);
  }
  InputReplyCame = reply.outcome != ReplyOutcome::NoReply;
  qCInfo(lcSubmit).nospace() << "hidden post of " << page.size()
                             << " bytes of form page: " << trace.finish().c_str();
  result = reply.accepted() ? Text("ok") : "Retry " + reply.text;
  if (reply.storedOtherwise) {
    qCWarning(lcSubmit).nospace() << "the server stored something else than was sent: "
                                  << Q(reply.text);
  }
  if (reply.accepted() && reply.receipt) {
    HandInReceipt = reply.receipt->code;
    HandInReceiptAnswers = reply.receipt->answers;
  }
}

// A reply that confirmed the batch: whether it stored what was sent, and its receipt.
void TForm1::acceptReply(const Text& reply, const Text& sentDigest, Text& result) {
  result = DigestChecked(result, reply, sentDigest);
  if (result != "ok") {
    qCWarning(lcSubmit).nospace() << "the server stored something else than was sent: "
                                  << Q(result.substr(6));
    return;
  }
  if (auto receipt = MarkedReceiptOf(reply)) {
    HandInReceipt = receipt->code;
    HandInReceiptAnswers = receipt->answers;
  }
}

void TForm1::inputpost(const Text& url, const Text& batch, Text& result) {
  result.clear();
  const std::vector<FormPart> parts = AnswerParts(batch, AccountOf(*this), LoadTextFile);
  // A file part that cannot be read is no request error: it ends the batch outright.
  for (const FormPart& part : parts) {
    if (!part.isFile) continue;
    std::ifstream probe(NativePath(part.filePath), std::ios::binary);
    if (!probe) throw FileError("Cannot open \"" + part.filePath + "\"");
  }
  try {
    const Text body = IdHTTP1.postMultipart(url, parts);
    result = HttpReplyResult(body);
    if (result == "ok") acceptReply(body, SentDigest(batch, LoadTextFile), result);
  } catch (const HttpError& e) {
    result = "InputPostError,errtxt=" + Text(e.what());
  }
  InputReplyCame = true;  // what the HTTP client got is in its result
  processMessages();
}

}  // namespace exam
