// saveAns and loadAns on the real engine: what the candidate ticks, types and draws comes back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include "browser/webengine_view.h"
#include "chosen_files.h"
#include "fake_services.h"
#include "form_state.h"
#include "util/base64.h"
#include "util/gbk.h"
#include "util/paths.h"
#include "util/textfile.h"
#include "view_input.h"

namespace exam {

namespace {

QImage Rgb(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

class AnswersEngine : public ::testing::Test, protected OnRealView {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(f.showPastLogin("e01"));
    view = dynamic_cast<WebEngineBrowserView*>(form().WBAns);
    ASSERT_NE(view, nullptr);
    QApplication::processEvents();
    ASSERT_GT(view->widget()->height(), 100);
  }
  TForm1& form() { return *f.form; }
  BrowserView& ans() { return *form().WBAns; }

  bool load(const Text& number, const Text& part, Text& saved) {
    SetEditText(form().EditNo, number);
    return form().loadAns(part, saved);
  }

  FakeForm f{FakeForm::Views::Real};
};

TEST_F(AnswersEngine, TwoViewTickedAndTypedAnswersComeBack) {
  form().Splitter1->show();
  const Text part =
      "<p>1. <input type=radio name=c2 value=A id=a>A <input type=radio name=c2 value=B id=b>B</p>"
      "<p><input name=c3 id=t1></p>";
  ans().loadHtml(part);
  click("b");
  click("t1");
  type("hello");
  ASSERT_TRUE(waitFor([&] { return js("document.getElementById('t1').value") == "hello"; }));
  PageOf(form()).CurrentQuestionId = "1";
  form().saveAns();
  const Text file = LoadTextFile(JoinPath(form().WorkDir, "~tmpe011.itxt"));
  EXPECT_NE(TextPos("value=B id=b CHECKED>", file), 0) << file;
  EXPECT_NE(TextPos("value=hello>", file), 0) << file;

  ans().loadHtml("<p>another page</p>");
  ASSERT_EQ(js("String(document.getElementById('b'))"), "null");
  Text saved;
  ASSERT_TRUE(load("1", part, saved));
  EXPECT_EQ(saved, file);
  EXPECT_EQ(js("String(document.getElementById('b').checked) + "
               "document.getElementById('a').checked + '|' + "
               "document.getElementById('t1').value"),
            "truefalse|hello");
}

TEST_F(AnswersEngine, TextPaperModeReadsTheTickedOptions) {
  form().Splitter1->show();
  form().TextPaperMode = true;
  ans().loadHtml(
      "<p><input type=checkbox name=c2 value=A id=a>A <input type=checkbox name=c2 value=B id=b>B "
      "<input type=checkbox name=c2 value=C id=c>C</p>");
  click("a");
  click("c");
  PageOf(form()).CurrentQuestionId = "2";
  form().saveAns();
  EXPECT_EQ(LoadTextFile(JoinPath(form().WorkDir, "~tmpe012text.itxt")), "c2=C2A C2C \r\n");
}

TEST_F(AnswersEngine, ValuesWithBlanksSurviveTheViewsQuoting) {
  form().Splitter1->show();
  // Options written "◎A ◎B " get values with a blank, which the view writes in quotes.
  form().TextPaperMode = true;
  ans().loadHtml(
      "<p><input type=radio name=c2 value=\"A \" id=a>A <input type=radio name=c2 value=\"B \" "
      "id=b>B </p>");
  click("b");
  PageOf(form()).CurrentQuestionId = "3";
  form().saveAns();
  EXPECT_EQ(LoadTextFile(JoinPath(form().WorkDir, "~tmpe013text.itxt")), "c2=C2B \r\n");

  // The path a page script copied from the file input: blanks and an ampersand in it.
  form().TextPaperMode = false;
  ans().loadHtml(GbkFromUtf8("说明<input type=file name=c2 id=f><input name=p id=p>"));
  js("document.getElementById('p').value = '/home/e01/My Files/A&B.doc'");
  PageOf(form()).CurrentQuestionId = "4";
  form().saveAns();
  // The form's line (the page follows it), with the path as it was chosen.
  const Text saved = LoadTextFile(JoinPath(form().WorkDir, "~tmpe014.itxt"));
  EXPECT_EQ(
      saved.substr(0, saved.find('\n') + 1),
      GbkFromUtf8("说明<input type=file name=c2 id=f 上传附件=/home/e01/My Files/A&B.doc\r\n"));
}

TEST_F(AnswersEngine, AChosenFileWithoutACopyScriptIsKept) {
  form().Splitter1->show();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString chosen = QDir(dir.path()).filePath("My Answer.txt");
  ans().loadHtml(
      GbkFromUtf8("说明<input type=file name=c2 id=f style=\"width:300px;height:40px\">"));
  {
    const ChosenFiles files({chosen});
    click("f");
    ASSERT_TRUE(waitFor([&] { return !js("document.getElementById('f').value").isEmpty(); }));
  }
  PageOf(form()).CurrentQuestionId = "5";
  form().saveAns();
  const Text file = LoadTextFile(JoinPath(form().WorkDir, "~tmpe015.itxt"));
  const Text tail = GbkFromUtf8(" 上传附件=") + GbkFromUtf8(chosen.toStdString()) + "\r\n";
  const Text line = file.substr(0, file.find('\n') + 1);
  ASSERT_GE(line.size(), tail.size()) << file;
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << file;
}

TEST_F(AnswersEngine, SingleViewTypedAnswerElementComesBack) {
  form().Splitter1->hide();
  const Text part = "<p>Question</p><div style=\"min-height:60px\" id=answer></div><p>end</p>";
  ans().setDesignMode(true);
  ans().loadHtml(part);
  click("answer");
  type("my answer");
  ASSERT_TRUE(
      waitFor([&] { return js("document.getElementById('answer').textContent") == "my answer"; }));
  PageOf(form()).CurrentQuestionId = "3";
  form().saveAns();
  const Text file = LoadTextFile(JoinPath(form().WorkDir, "~tmpe013.itxt"));
  EXPECT_EQ(TextPos("my answer", file), 1) << file;

  ans().loadHtml("<p>another page</p>");
  Text saved;
  ASSERT_TRUE(load("3", part, saved));
  EXPECT_EQ(saved, file);
  Text element;
  ASSERT_TRUE(ans().elementMarkup("answer", element));
  EXPECT_EQ(TextPos("my answer", element), 1) << element;
  EXPECT_EQ(js("document.body.textContent").left(8), "Question");
}

TEST_F(AnswersEngine, SingleViewDrawingComesBack) {
  form().Splitter1->hide();
  form().PanelDraw->show();
  QApplication::processEvents();
  Image* pad = form().Imagedraw;
  const Text part = "<p>Draw<!--DrawPad--></p><div id=answer></div>";
  ans().loadHtml(part);
  QTest::mousePress(pad, Qt::LeftButton, {}, {20, 20});
  QTest::mouseMove(pad, {150, 120});
  QTest::mouseRelease(pad, Qt::LeftButton, {}, {150, 120});
  QTest::mousePress(pad, Qt::LeftButton, {}, {150, 20});
  QTest::mouseMove(pad, {20, 120});
  QTest::mouseRelease(pad, Qt::LeftButton, {}, {150, 120});
  PageOf(form()).CurrentQuestionId = "4";
  form().saveAns();
  const QImage drawn = Rgb(pad->picture);
  Text element;
  ASSERT_TRUE(ans().elementMarkup("answer", element));
  const Text file = LoadTextFile(JoinPath(form().WorkDir, "~tmpe014.itxt"));
  EXPECT_EQ(Base64Decode(element), Base64Decode(file))
      << "the drawing's text stands in the element";

  pad->clear();
  ans().loadHtml("<p>another page</p>");
  Text saved;
  ASSERT_TRUE(load("4", part, saved));
  TextToImage(saved, pad);
  ASSERT_TRUE(pad->hasPicture());
  EXPECT_EQ(Rgb(pad->picture), drawn);
  int black = 0;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) black += qGray(drawn.pixel(x, y)) < 128;
  EXPECT_GT(black, 200);
}

}  // namespace

}  // namespace exam
