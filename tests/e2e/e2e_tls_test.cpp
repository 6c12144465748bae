// An encrypted room: the real window and views and the real HTTP client against the real
// exam-server over HTTPS. A pinned self-signed certificate and one of the room's own
// authority carry the login, the paper, its pictures and both hand-in transports; a
// certificate that is not the trusted one stops the login before the password goes out.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "admin/certificate.h"
#include "e2e_receipt.h"
#include "e2e_support.h"
#include "http/http_client.h"
#include "server/certificate_refused.h"
#include "server/login_page.h"
#include "submit/texts.h"

namespace exam {

namespace {

using examserver::CertificateAndKey;
using examserver::CertificateRequest;
using examserver::MakeCertificate;

Text G(const char* utf8) { return GbkFromUtf8(utf8); }

// A room's authority, what it signs and what others make: made once, they are slow to make.
struct Certificates {
  CertificateAndKey authority = MakeCertificate(Authority());
  CertificateAndKey signedForLoopback = MakeCertificate(Leaf({"127.0.0.1"}, &authority));
  CertificateAndKey signedForOtherHost = MakeCertificate(Leaf({"10.1.2.3"}, &authority));
  CertificateAndKey signedExpired = MakeCertificate(Expired(&authority));
  CertificateAndKey strangerAuthority = MakeCertificate(Authority());
  CertificateAndKey signedByStranger = MakeCertificate(Leaf({"127.0.0.1"}, &strangerAuthority));
  CertificateAndKey selfSigned = MakeCertificate(Leaf({"127.0.0.1"}, nullptr));
  CertificateAndKey selfSignedExpired = MakeCertificate(Expired(nullptr));

  static CertificateRequest Authority() {
    CertificateRequest s;
    s.authority = true;
    return s;
  }
  static CertificateRequest Leaf(std::vector<std::string> ips, const CertificateAndKey* issuer) {
    CertificateRequest s;
    s.host = "localhost";
    s.ips = std::move(ips);
    s.issuer = issuer;
    return s;
  }
  static CertificateRequest Expired(const CertificateAndKey* issuer) {
    CertificateRequest s = Leaf({"127.0.0.1"}, issuer);
    s.notBeforeSeconds = -20 * 86400L;
    s.validDays = 10;
    return s;
  }
  static const Certificates& Get() {
    static const Certificates certificates;
    return certificates;
  }
};

bool WriteFile(const QString& path, const std::string& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
                                             static_cast<qint64>(bytes.size());
}

// Four pages: options under a picture of the server's, an upload, two texts (a long one, so
// that the hand-in goes as two batches: the attachment's by multipart POST, the other by the
// hidden view's form).
std::string TlsPaper() {
  Text p = "<html><head><title>TLS</title></head><body><p>" + G("考试须知") + "</p>" + "<!--" +
           Text(1100, '-') + "-->\r\n";
  p += "<!--NewQuestion ID=1 doc_no=9301--><p>" + G("第1题") +
       "</p><img id=pic src=\"/images/triangle.png\">\r\n" + G("※※※※※※") + "\r\n" +
       G("◎A 一<br>◎B 二<br>") + "\r\n";
  p += "<!--NewQuestion ID=2 doc_no=9302--><p>" + G("第2题 上传") + "</p>\r\n" + G("※※※※※※") +
       "\r\n<input type=file name=c2 id=upfile onchange=\"copyPath()\"><br>\r\n"
       "<p><input type=text name=c2path id=c2path size=50 readonly></p>\r\n"
       "<script>function copyPath() { document.getElementById('c2path').value = "
       "document.getElementById('upfile').value; }</script>\r\n";
  for (int n = 3; n <= 4; ++n)
    p += "<!--NewQuestion ID=" + std::to_string(n) + " doc_no=930" + std::to_string(n) + "--><p>" +
         G("简答") + "</p>\r\n" + G("※※※※※※") +
         "\r\n<textarea name=c2 rows=4 cols=40></textarea>\r\n";
  return p + "</body></html>\r\n";
}

class TlsRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ExamServer::available()) << "exam-server is not built";
    ASSERT_TRUE(server.addCandidates("tls01,Secret-771,TLS,931,zododi\n"))
        << server.lastError().toStdString();
    ASSERT_TRUE(server.addPaper("zododi", "931", TlsPaper())) << server.lastError().toStdString();
    server.serveArgs << "--static" << ExamServer::demoFolder() + "/static";
    server.quiet = false;
  }

  // Serves with the certificate and key given.
  void serveWith(const CertificateAndKey& pair) {
    const QString cert = server.folder() + "/server.crt", key = server.folder() + "/server.key";
    ASSERT_TRUE(WriteFile(cert, pair.certPem) && WriteFile(key, pair.keyPem));
    server.serveWith(cert, key);
  }

  // The workstation's exam.ini ([server] ip= and db= of this server, and the lines given),
  // then the window as the program starts it.
  void startWindow(const std::string& trustLines) {
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    ASSERT_TRUE(InstallConverter(ff.exeDir));
    const std::string ini =
        "[server]\r\nip=" + server.host() + "\r\ndb=zododi\r\n" + trustLines + "\r\n";
    ASSERT_TRUE(WriteFile(QString::fromStdString(Utf8FromGbk(ff.exeDir)) + "/exam.ini", ini));
    ASSERT_TRUE(ShowTheWindow(f, [this] { f.Timer2->stop(); }));
  }

  void logIn() {
    SetEditText(f.EditLogname, "tls01");
    SetEditText(f.EditPwd, "Secret-771");
    f.ButtonLoginClick();
  }

  // Login, paper, its picture, four answers and the hand-in in two batches; the server
  // stores every answer.
  void takeTheWholeExamination() {
    ASSERT_EQ(EditText(f.EditServerIP), server.host());  // from exam.ini
    logIn();
    ASSERT_EQ(f.Panelloginmsg->caption(), "loginsuccess");
    ASSERT_NE(TextPos(G("第1题"), f.WB1->bodyText()), 0);
    // The picture came from the server over HTTPS, under the same trust.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Js(f.WB1, "String(document.getElementById('pic').naturalWidth)") != "0"; },
        10000));
    Click(f.WBAns, "input[type=radio]:nth-of-type(2)");
    GoTo(f, "2");
    ASSERT_NO_FATAL_FAILURE(AttachWork(f, ff.documents));
    // Page 3's text closes the first batch (past 12960 bytes); page 4 goes alone.
    for (const auto& [n, length] : {std::pair{"3", 13000}, std::pair{"4", 100}}) {
      GoTo(f, n);
      Js(f.WBAns, QString("document.querySelector('textarea').value='%1';''")
                      .arg(QString(length, QChar('a' + (n[0] - '3')))));
    }
    GoTo(f, "1");
    f.saveAns();
    ff.dialogs->answers = {true};
    f.BitSubmitClick();
    int rows = 0;
    const QString receipt = ExportedReceipt(server, "tls01", rows);
    EXPECT_EQ(rows, 4);  // the four pages, each answered
    EXPECT_EQ(ff.dialogs->messages, std::vector<Text>{EndBoxWithReceipt(receipt, 4)});
    EXPECT_FALSE(f.session().ExamRunning);

    QString error;
    const auto stored = StoredAnswers(server, "tls01", error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored.at("9302").kind, "file");
    EXPECT_EQ(stored.at("9302").attachment, QByteArray("my work"));
    EXPECT_NE(stored.at("9301").answer.indexOf("CHECKED"), -1)
        << stored.at("9301").answer.toStdString();
    EXPECT_NE(stored.at("9303").answer.indexOf(QString(13000, 'a')), -1);
    EXPECT_NE(stored.at("9304").answer.indexOf(QString(100, 'b')), -1);
    // Two batches: the attachment's by multipart POST, the rest through the hidden view.
    const QString log = server.requestLog();
    EXPECT_EQ(log.count("answers stored"), 2) << log.toStdString();
    EXPECT_EQ(log.count("records=3 "), 1) << log.toStdString();
    EXPECT_EQ(log.count("records=1 "), 1) << log.toStdString();
  }

  ExamServer server;
  FakeForm ff{FakeForm::Views::Real};
  TForm1& f = *ff.form;
};

TEST_F(TlsRoom, APinnedSelfSignedCertificateCarriesTheWholeExamination) {
  ASSERT_TRUE(server.serveSelfSigned()) << server.lastError().toStdString();  // make-cert
  // As an administrator copies it: in lower case, without the colons.
  QString pin = QString::fromStdString(server.fingerprint).mid(7).remove(':').toLower();
  ASSERT_NO_FATAL_FAILURE(startWindow("fingerprint=sha256:" + pin.toStdString()));
  takeTheWholeExamination();
}

TEST_F(TlsRoom, ACertificateOfTheRoomsAuthorityCarriesTheWholeExamination) {
  const Certificates& c = Certificates::Get();
  ASSERT_NO_FATAL_FAILURE(serveWith(c.signedForLoopback));
  // Beside the program, named relative to it.
  ASSERT_TRUE(WriteFile(QString::fromStdString(Utf8FromGbk(ff.exeDir)) + "/room-ca.pem",
                        c.authority.certPem));
  ASSERT_NO_FATAL_FAILURE(startWindow("ca=room-ca.pem"));
  takeTheWholeExamination();
}

// Every certificate but the trusted one stops the login at the screen, says so, and the
// server never hears the login post.
TEST_F(TlsRoom, ACertificateThatIsNotTheTrustedOneStopsTheLoginBeforeThePassword) {
  const Certificates& c = Certificates::Get();
  const std::string pinSelfSigned =
      "fingerprint=" + examserver::CertificateFingerprint(c.selfSigned.certPem);
  const std::string pinExpired =
      "fingerprint=" + examserver::CertificateFingerprint(c.selfSignedExpired.certPem);
  struct Case {
    const char* what;
    const CertificateAndKey* served;  // null: plain HTTP
    std::string trust;
  };
  const Case cases[] = {
      // (Not one an earlier test took: the engine keeps a certificate it was told to take
      // for the host for the rest of the process, as the trust does not change in a run.)
      {"another certificate than the pinned one", &c.signedByStranger, pinSelfSigned},
      {"the pinned certificate, expired", &c.selfSignedExpired, pinExpired},
      {"a fingerprint setting that cannot be read", &c.selfSigned, "fingerprint=sha256:12:34"},
      {"a stranger authority's certificate", &c.signedByStranger, "ca=room-ca.pem"},
      {"the room's authority, expired", &c.signedExpired, "ca=room-ca.pem"},
      {"the room's authority, for another address", &c.signedForOtherHost, "ca=room-ca.pem"},
      {"a self-signed certificate, no setting", &c.selfSigned, ""},
      // An encrypted room's settings with a plain address: the password would go in the clear.
      {"a plain address with a fingerprint setting", nullptr, pinSelfSigned},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ExamServer room;
    ASSERT_TRUE(room.addCandidates("tls01,Secret-771,TLS,931,zododi\n"));
    ASSERT_TRUE(room.addPaper("zododi", "931", TlsPaper()));
    room.quiet = false;
    if (k.served) {
      const QString cert = room.folder() + "/server.crt", key = room.folder() + "/server.key";
      ASSERT_TRUE(WriteFile(cert, k.served->certPem) && WriteFile(key, k.served->keyPem));
      room.serveWith(cert, key);
    }
    ASSERT_TRUE(room.start());
    FakeForm form{FakeForm::Views::Real};
    TForm1& w = *form.form;
    const QString exeDir = QString::fromStdString(Utf8FromGbk(form.exeDir));
    ASSERT_TRUE(WriteFile(exeDir + "/room-ca.pem", c.authority.certPem));
    ASSERT_TRUE(WriteFile(exeDir + "/exam.ini", "[server]\r\nip=" + room.host() +
                                                    "\r\ndb=zododi\r\n" + k.trust + "\r\n"));
    ASSERT_TRUE(ShowTheWindow(w, [&w] { w.Timer2->stop(); }));
    SetEditText(w.EditLogname, "tls01");
    SetEditText(w.EditPwd, "Secret-771");
    w.ButtonLoginClick();

    EXPECT_EQ(w.Panelloginmsg->caption(), CertificateRefusedText());
    EXPECT_FALSE(w.session().ExamRunning);
    EXPECT_TRUE(Shown(w.PanelLogin));
    EXPECT_FALSE(Shown(w.PanelWait));
    EXPECT_TRUE(w.PaperHtml.empty());
    const QString log = room.requestLog();
    EXPECT_FALSE(log.contains("login")) << log.toStdString();
    // The HTTP client holds the server to the same rule: the paper's address (with the
    // password in it) never goes out either.
    if (k.served) {
      EXPECT_THROW(w.IdHTTP1.get(room.host() +
                                 "/cgi-bin/loadhtml/zododi/exampaper/tls01/Secret-771/examid:931"),
                   CertificateError);
    }
    EXPECT_FALSE(room.requestLog().contains("loadhtml")) << room.requestLog().toStdString();
  }
}

// The views on their own (past the login's check of the certificate): the hidden view's
// login form and the question view's picture go nowhere near a server whose certificate the
// trust refuses, and the window hears of it.
TEST_F(TlsRoom, TheViewsSendNothingToAServerWhoseCertificateIsRefused) {
  const Certificates& c = Certificates::Get();
  ASSERT_NO_FATAL_FAILURE(serveWith(c.signedForOtherHost));
  ASSERT_TRUE(WriteFile(QString::fromStdString(Utf8FromGbk(ff.exeDir)) + "/room-ca.pem",
                        c.authority.certPem));
  ASSERT_NO_FATAL_FAILURE(startWindow("ca=room-ca.pem"));
  f.PanelWait->show();
  f.wbhttp->loadHtml(LoginPage(server.host(), "tls01", "Secret-771", "zododi"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.LoginFailure == CertificateRefusedText(); }, 10000));
  EXPECT_FALSE(Shown(f.PanelWait));  // the login's wait need not run out
  f.WB1->loadHtml("<html><body><img id=pic src=\"" + server.host() +
                  "/images/triangle.png\"></body></html>");
  QTest::qWait(1000);
  EXPECT_EQ(Js(f.WB1, "String(document.getElementById('pic').naturalWidth)"), "0");
  EXPECT_FALSE(server.requestLog().contains("login")) << server.requestLog().toStdString();
  EXPECT_FALSE(f.session().ExamRunning);
}

// The HTTP client alone, by the settings of exam.ini: what it takes, what it refuses, and
// that a plain request to the HTTPS port or an https:// request to a plain one is no reply.
TEST_F(TlsRoom, TheHttpClientTakesExactlyTheTrustedCertificate) {
  const Certificates& c = Certificates::Get();
  const QString folder = server.folder();
  const Text caFile = GbkFromUtf8((folder + "/room-ca.pem").toStdString());
  ASSERT_TRUE(WriteFile(folder + "/room-ca.pem", c.authority.certPem));
  const Text pin = examserver::CertificateFingerprint(c.selfSigned.certPem);
  struct Case {
    const char* what;
    const CertificateAndKey& served;
    ServerTrust trust;
    bool taken;
  };
  const Case cases[] = {
      {"pinned, the same", c.selfSigned, TrustFromSettings(pin, "", ""), true},
      {"pinned, another", c.signedForLoopback, TrustFromSettings(pin, "", ""), false},
      {"pinned, the same but expired", c.selfSignedExpired,
       TrustFromSettings(examserver::CertificateFingerprint(c.selfSignedExpired.certPem), "", ""),
       false},
      {"the pin wins over ca=", c.signedForLoopback, TrustFromSettings(pin, caFile, ""), false},
      {"ca=, signed", c.signedForLoopback, TrustFromSettings("", caFile, ""), true},
      {"ca=, for another address", c.signedForOtherHost, TrustFromSettings("", caFile, ""), false},
      {"ca=, expired", c.signedExpired, TrustFromSettings("", caFile, ""), false},
      {"ca=, a stranger's", c.signedByStranger, TrustFromSettings("", caFile, ""), false},
      {"ca=, a missing file", c.signedForLoopback,
       TrustFromSettings("", "no-such.pem", folder.toStdString()), false},
      {"the system's authorities", c.signedForLoopback, ServerTrust(), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ExamServer room;
    room.serveArgs << "--static" << ExamServer::demoFolder() + "/static";
    const QString cert = room.folder() + "/server.crt", key = room.folder() + "/server.key";
    ASSERT_TRUE(WriteFile(cert, k.served.certPem) && WriteFile(key, k.served.keyPem));
    room.serveWith(cert, key);
    ASSERT_TRUE(room.start());
    HttpClient http;
    http.trust = k.trust;
    const Text picture = room.host() + "/images/triangle.png";
    // The check before a login: the handshake alone.
    if (k.taken)
      EXPECT_NO_THROW(http.checkCertificate(room.host() + "/"));
    else
      EXPECT_THROW(http.checkCertificate(room.host() + "/"), CertificateError);
    FormPart field;
    field.name = "a";
    field.value = "b";
    if (k.taken) {
      EXPECT_EQ(http.get(picture).substr(1, 3), "PNG");
      // A multipart POST: the server answers it (with a refusal of these fields, which is
      // an error status, but no certificate error).
      try {
        http.postMultipart(room.host() + "/cgi-bin/input?x", {field});
      } catch (const CertificateError& e) {
        ADD_FAILURE() << e.what();
      } catch (const HttpError&) {
      }
    } else {
      EXPECT_THROW(http.get(picture), CertificateError);
      EXPECT_THROW(http.postMultipart(room.host() + "/cgi-bin/input?x", {field}), CertificateError);
    }
    // Plain HTTP to the HTTPS port: nothing comes back that could pass for a reply.
    HttpClient plain;
    plain.readTimeoutMs = 3000;
    try {
      plain.get("http://127.0.0.1:" + std::to_string(room.port()) + "/images/triangle.png");
      ADD_FAILURE() << "a plain request to the HTTPS port got a reply";
    } catch (const CertificateError&) {
      ADD_FAILURE() << "no certificate is involved in plain HTTP";
    } catch (const HttpError&) {
    }
  }
}

}  // namespace

}  // namespace exam
