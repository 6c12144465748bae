// The upload transports: a batch through the hidden view or as a multipart POST, with a
// second try.
#include <filesystem>
#include <fstream>

#include "app/form1.h"
#include "submit/form_page.h"
#include "submit/multipart.h"
#include "submit/records.h"
#include "submit/results.h"
#include "submit/texts.h"
#include "util/gbk.h"
#include "util/textfile.h"

namespace {

Account AccountOf(const TForm1& form) {
  return Account{EditText(form.EditDB), EditText(form.EditLogname), EditText(form.EditPwd)};
}

}  // namespace

bool TForm1::submitanswers(Text batch) {
  batch = ClosedBatch(batch);
  try {
    const bool viaHttp = TextPos("/file=", batch) > 0;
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
      Pause(RetryPauseMs);
      ProcessMessages();
      PanelWait->setCaption(submit_texts::Retrying());
      attempt(result);
      if (result != "ok") {
        PanelWait->setCaption(submit_texts::ServerBusy() + "\r\n" + result + "\r\n");
        AllowClose = false;
        return false;
      }
    }
    Pause(BatchPauseMs);
    ProcessMessages();
    return true;
  } catch (...) {
    // Anything outside the request itself (an unreadable file, an unreachable view).
    return false;
  }
}

void TForm1::wbipost(const Text& url, const Text& data, Text& result) {
  PanelWait->show();
  CenterPanel(PanelWait);
  const Text target = SubText(url, 1, 4) == "http" ? url : "http://" + url;
  if (SubText(PanelWait->caption(), 1, 2) == "ok") PanelWait->setCaption(submit_texts::Posting());
  wbhttp->loadHtml(AnswerFormPage(target, data, AccountOf(*this), LoadTextFile));
  // The reply handler puts "ok" on the panel once the server confirmed; a refusal or no
  // reply waits every pass. Either way the result is read from the view afterwards.
  replyWait([this] { return PanelWait->caption() == "ok"; });
  if (Shown(PanelWait)) PanelWait->hide();
  result = HiddenViewResult(wbhttp->bodyText());
}

void TForm1::inputpost(const Text& url, const Text& data, Text& result) {
  result.clear();
  const std::vector<FormPart> parts = AnswerParts(data, AccountOf(*this), LoadTextFile);
  // A file part that cannot be read is no request error: it ends the batch outright.
  for (const FormPart& part : parts) {
    if (!part.isFile) continue;
    std::ifstream probe(NativePath(part.filePath), std::ios::binary);
    if (!probe) throw FileError("Cannot open \"" + part.filePath + "\"");
  }
  try {
    result = HttpReplyResult(IdHTTP1.postMultipart(url, parts));
  } catch (const HttpError& e) {
    result = "InputPostError,errtxt=" + Text(e.what());
  }
  ProcessMessages();
}
