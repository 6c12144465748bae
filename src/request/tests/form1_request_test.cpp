// The window's side of a request through the hidden view: its wait panel follows the
// request's end, whatever the end.
#include <gtest/gtest.h>

#include <QTimer>

#include "fake_services.h"
#include "form_state.h"
#include "util/gbk.h"
#include "util/paths.h"
#include "util/textfile.h"

namespace exam {

namespace {

// A batch whose reply arrives but cannot be read: the batch is not sent (no failure text, the
// close guard as it was), and the wait panel is gone as after any other wait.
TEST(WindowRequest, AnUnreadableReplyEndsTheBatchWithTheWaitPanelGone) {
  FakeForm ff;
  TForm1& f = *ff.form;
  f.FormCreate();
  f.WaitPassMs = 5;
  SessionOf(f).ExamRunning = true;
  f.AllowClose = true;
  SetEditText(f.EditServerIP, "http://127.0.0.1:9");
  const Text answer = JoinPath(f.WorkDir, "answer.itxt");
  SaveTextFile(answer, "x");
  FakeBrowserView& http = ff.view("wbhttp");
  bool outstandingAtLoad = false;
  http.onLoad = [&](const Text&) {
    outstandingAtLoad = f.requestOutstanding();
    QTimer::singleShot(2, &f, [&] {
      http.failReads = true;
      http.complete("http://127.0.0.1:9/cgi-bin/input?x",
                    GbkFromUtf8("<html><body>完成！</body></html>"));
    });
  };
  f.PanelWait->setCaption("before");

  EXPECT_FALSE(f.submitanswers("c1=u01;;c2/txt=" + answer + ";;"));
  EXPECT_EQ(http.loads.size(), 1u);  // the one try: an unreadable view is no refusal
  EXPECT_TRUE(outstandingAtLoad);
  EXPECT_FALSE(f.requestOutstanding());
  EXPECT_FALSE(Shown(f.PanelWait));
  EXPECT_TRUE(f.AllowClose);
}

}  // namespace

}  // namespace exam
